// What the settings setup reports to the user, as typed values: the settings
// in effect, the preview switch and its start message. The application shows
// them; the setup does not know how.
#pragma once

#include <string>
#include <string_view>

#include "config/encoder_settings.h"

namespace vomex {

class SetupReport {
  public:
    virtual ~SetupReport() = default;

    // The files and encoder settings as they stand; reported again when the
    // setup changes what is shown (the pass count, the chapter count).
    virtual void settings_in_effect(const EncoderSettings& settings) = 0;
    // The settings ask for the preview (*PREVIEW).
    virtual void preview_requested() = 0;
    // A message for the status line, shown as it is.
    virtual void status_message(std::string_view text) = 0;
    // A value the setup had to adjust or a setting worth a second look: the
    // text names the key, the value given and the value used. Shown long
    // enough to be read; a report that keeps no warnings shows it on the
    // status line.
    virtual void setup_warning(std::string_view text) {
        status_message(std::string(" warning, ").append(text));
    }
};

}  // namespace vomex

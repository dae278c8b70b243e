// The "files" and "encoder settings" controls of the status window, written
// from the settings the setup reports.
#pragma once

#include <string>

#include "app/status_window.h"
#include "config/encoder_settings.h"

namespace vomex {

// "auto", or the length in two columns, "-" and the B-frames; ", closed" after
// either when every GOP is closed.
std::string gop_setting_text(const EncoderSettings& settings);

// Writes the "files" and "encoder settings" controls.
void show_settings(const EncoderSettings& settings, StatusWindow& window);

}  // namespace vomex

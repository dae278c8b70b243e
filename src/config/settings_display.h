// The "files" and "encoder settings" controls of the status window, written
// from the settings by the setup.
#pragma once

#include <string>

#include "config/encoder_settings.h"
#include "passes/status_sink.h"

namespace vomex {

// "auto", or the length in two columns, "-" and the B-frames; ", closed" after
// either when every GOP is closed.
std::string gop_setting_text(const EncoderSettings& settings);

// Writes controls 1011, 1012, 1032 ... 1043, 1068 and 1069.
void show_settings(const EncoderSettings& settings, StatusSink& sink);

}  // namespace vomex

// The preview handler: the "off" and "on" buttons, the zoom field and its
// spin control. Runs on the main thread when a view reports one of them.
#pragma once

#include "app/status_window.h"

namespace vomex {

// control_id is one of the preview controls; others are ignored.
void handle_preview_control(StatusWindow& window, int control_id);

}  // namespace vomex

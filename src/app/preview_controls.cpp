#include "app/preview_controls.h"

#include <optional>
#include <string>

#include "app/controls.h"
#include "app/preview_geometry.h"

namespace vomex {
namespace {

constexpr std::size_t kFieldTextRead = 20;

void set_zoom(StatusWindow& window, int zoom) {
    window.set_text(control::kZoomField, std::to_string(zoom));
    window.set_value(control::kZoomSpin, zoom);
    window.preview_zoom.store(zoom);
    window.preview_clear.store(1);
}

}  // namespace

void handle_preview_control(StatusWindow& window, int control_id) {
    switch (control_id) {
        case control::kPreviewOff:
        case control::kPreviewOn: {
            const bool on = control_id == control::kPreviewOn;
            window.check_radio(control_id);
            window.preview_on.store(on ? 1 : 0);
            window.preview_clear.store(1);
            return;
        }
        case control::kZoomField: {
            std::string text = window.text(control::kZoomField);
            if (text.size() > kFieldTextRead) text.resize(kFieldTextRead);
            const std::optional<int> zoom = zoom_from_text(text);
            set_zoom(window, zoom.value_or(window.preview_zoom.load()));
            return;
        }
        case control::kZoomSpin:
            set_zoom(window, window.value(control::kZoomSpin));
            return;
        default:
            return;
    }
}

}  // namespace vomex

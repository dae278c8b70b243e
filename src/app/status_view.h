// How the status window is shown. The model calls the view for every change,
// from whichever thread made it; the main loop asks the view the quit question
// and shows the about box.
#pragma once

#include <string_view>

namespace vomex {

// Timed: countdowns show each second and wait, as on a screen someone watches.
// Immediate: a countdown shows its message once and does not wait.
enum class DisplayPacing { timed, immediate };

class StatusView {
  public:
    virtual ~StatusView() = default;

    // Called with the model's lock held: must not call back into the model.
    virtual void text_changed(int control_id, std::string_view text) = 0;
    virtual void value_changed(int control_id, int value) = 0;
    // A new preview picture is there (StatusWindow::preview). Called on the
    // pass worker, without the model's lock.
    virtual void preview_changed() {}

    // The quit question; true for Yes.
    virtual bool ask_quit() = 0;
    virtual void show_about() = 0;
    virtual DisplayPacing pacing() const = 0;
    // The window is taken down.
    virtual void close() {}
};

}  // namespace vomex

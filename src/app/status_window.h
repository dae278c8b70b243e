// The status window as data: every control's text or value by identifier,
// the buttons and the preview flags. Views render it; nothing here draws.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "app/preview.h"
#include "app/status_view.h"

namespace vomex {

inline constexpr std::string_view kWindowCaption = "Vomex 0.17.0.0";
inline constexpr std::string_view kQuitQuestion = "encoding in progress, quit anyway ?";
inline constexpr std::string_view kQuitCaption = "VX message";
inline constexpr std::string_view kAboutCaption = "Vomex 017";
inline constexpr std::string_view kAboutText =
    "Vomex - MPEG2 encoder\nrelease 0.17.0.0\n"
    "sources, documentation and releases: the Vomex project repository";
inline constexpr std::string_view kSuspendText = "suspend";
inline constexpr std::string_view kResumeText = "resume";

class StatusWindow {
  public:
    // Every control starts as the template has it: "-" for the argument marks,
    // the button and radio button texts, the progress bar's range 0 ... 100.
    StatusWindow();
    StatusWindow(const StatusWindow&) = delete;
    StatusWindow& operator=(const StatusWindow&) = delete;

    // The view is told about every later change, preview pictures included;
    // nullptr detaches it.
    void attach_view(StatusView* view);

    // Identifiers that are not controls of the window are ignored, as the
    // toolkit ignores them.
    void set_text(int control_id, std::string_view text);
    void set_value(int control_id, int value);
    void set_range(int control_id, int minimum, int maximum);
    // Checks a radio button and clears the other one of its pair.
    void check_radio(int control_id);

    std::string text(int control_id) const;
    int value(int control_id) const;
    int range_min(int control_id) const;
    int range_max(int control_id) const;
    bool checked(int control_id) const;

    static bool has_control(int control_id);

    // Preview flags, polled by the workers and the views.
    std::atomic<std::int32_t> preview_on{0};
    std::atomic<std::int32_t> preview_zoom{1};
    // Black out the preview area before the next drawing.
    std::atomic<std::int32_t> preview_clear{0};
    // The current preview picture.
    Preview preview;

  private:
    struct Control {
        std::string text;
        int value = 0;
        int minimum = 0;
        int maximum = 0;
        bool checked = false;
    };
    static constexpr std::size_t kControlCount = 74;

    Control* find(int control_id);
    const Control* find(int control_id) const;

    mutable std::mutex mutex_;
    std::array<Control, kControlCount> controls_{};
    StatusView* view_ = nullptr;
};

}  // namespace vomex

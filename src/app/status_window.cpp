#include "app/status_window.h"

#include <algorithm>

#include "app/controls.h"

namespace vomex {

namespace {

using namespace control;

constexpr std::array<int, 17> kArgumentMarks = {
    kArgIni,        kArgInput,       kArgOutput,     kArgLog,    kArgChapter, kArgBitrate,
    kArgMaxBitrate, kArgAspectRatio, kArgScene,      kArgGop,    kArgMatrix,  kArgProfile,
    kArgFrames,     kArgInterlaced,  kArgFieldOrder, kArgDcPrec, kArgBias};

// Every control the window has, in the order of its storage.
constexpr std::array<int, 74> kControlIds = {
    // arguments passed
    kArgIni, kArgInput, kArgOutput, kArgLog, kArgChapter, kArgBitrate, kArgMaxBitrate,
    kArgAspectRatio, kArgScene, kArgGop, kArgMatrix, kArgProfile, kArgFrames, kArgInterlaced,
    kArgFieldOrder, kArgDcPrec, kArgBias,
    // files and settings
    kInputFile, kOutputFile, kBitrate, kMaxBitrate, kProfile, kAspect, kGop, kSceneChange,
    kVbvCheck, kMatrix, kDcPrec, kScan, kInterlaced, kFieldOrder, kBias, kChapters,
    // progress and statistics
    kStatisticsTitle, kPassText, kFramesToEncode, kProgressBar, kProgressPercent, kFramesCoded,
    kIFrames, kPFrames, kBFrames, kCurrentFps, kAverageFps, kTimeLeft, kTimeUsed, kPass1Time,
    kPass2Time, kTotalTime, kCurrentBitrate, kMinimumBitrate, kMaximumBitrate, kAverageBitrate,
    kVbvUnderflows, kVbvFixed, kGopLength, kGopBFrames, kGopClosed, kStatusLine,
    // buttons and preview
    kExitButton, kSuspendButton, kAboutButton, kPreviewOff, kPreviewOn, kZoomField, kZoomSpin,
    // added texts
    kJobState, kJobTimeLeft, kLastWarning, kWarnings, kFullMessage, kSummary, kProgressTick,
    kCountdownOn};

constexpr int index_of(int control_id) {
    for (std::size_t i = 0; i < kControlIds.size(); ++i) {
        if (kControlIds[i] == control_id) return static_cast<int>(i);
    }
    return -1;
}

// Room for the longest fixed text (the 160-column status line) and ordinary
// paths, so that updates from the passes do not allocate.
constexpr std::size_t kTextReserve = 256;

}  // namespace

StatusWindow::StatusWindow() {
    for (Control& c : controls_) c.text.reserve(kTextReserve);
    const auto preset = [this](int id, std::string_view text) {
        if (Control* c = find(id)) {
            c->text.clear();
            c->text.append(text);
        }
    };
    for (int id : kArgumentMarks) preset(id, "-");
    preset(kExitButton, "exit");
    preset(kSuspendButton, kSuspendText);
    preset(kAboutButton, "about  VX");
    preset(kPreviewOff, "off");
    preset(kPreviewOn, "on");
    if (Control* bar = find(kProgressBar)) bar->maximum = 100;
}

bool StatusWindow::has_control(int control_id) {
    return index_of(control_id) >= 0;
}

StatusWindow::Control* StatusWindow::find(int control_id) {
    const int i = index_of(control_id);
    return i < 0 ? nullptr : &controls_[static_cast<std::size_t>(i)];
}

const StatusWindow::Control* StatusWindow::find(int control_id) const {
    const int i = index_of(control_id);
    return i < 0 ? nullptr : &controls_[static_cast<std::size_t>(i)];
}

void StatusWindow::attach_view(StatusView* view) {
    {
        std::lock_guard lock(mutex_);
        view_ = view;
    }
    if (view == nullptr) {
        preview.set_listener(nullptr);
    } else {
        preview.set_listener([view] { view->preview_changed(); });
    }
}

void StatusWindow::set_text(int control_id, std::string_view text) {
    std::lock_guard lock(mutex_);
    Control* c = find(control_id);
    if (c == nullptr) return;
    c->text.assign(text);
    if (view_ != nullptr) view_->text_changed(control_id, c->text);
}

void StatusWindow::set_value(int control_id, int value) {
    std::lock_guard lock(mutex_);
    Control* c = find(control_id);
    if (c == nullptr) return;
    if (c->maximum > c->minimum) value = std::clamp(value, c->minimum, c->maximum);
    c->value = value;
    if (view_ != nullptr) view_->value_changed(control_id, value);
}

void StatusWindow::set_range(int control_id, int minimum, int maximum) {
    std::lock_guard lock(mutex_);
    Control* c = find(control_id);
    if (c == nullptr) return;
    c->minimum = minimum;
    c->maximum = maximum;
}

void StatusWindow::check_radio(int control_id) {
    if (control_id != kPreviewOff && control_id != kPreviewOn) return;
    std::lock_guard lock(mutex_);
    find(kPreviewOff)->checked = control_id == kPreviewOff;
    find(kPreviewOn)->checked = control_id == kPreviewOn;
}

std::string StatusWindow::text(int control_id) const {
    std::lock_guard lock(mutex_);
    const Control* c = find(control_id);
    return c == nullptr ? std::string() : c->text;
}

int StatusWindow::value(int control_id) const {
    std::lock_guard lock(mutex_);
    const Control* c = find(control_id);
    return c == nullptr ? 0 : c->value;
}

int StatusWindow::range_min(int control_id) const {
    std::lock_guard lock(mutex_);
    const Control* c = find(control_id);
    return c == nullptr ? 0 : c->minimum;
}

int StatusWindow::range_max(int control_id) const {
    std::lock_guard lock(mutex_);
    const Control* c = find(control_id);
    return c == nullptr ? 0 : c->maximum;
}

bool StatusWindow::checked(int control_id) const {
    std::lock_guard lock(mutex_);
    const Control* c = find(control_id);
    return c != nullptr && c->checked;
}

}  // namespace vomex

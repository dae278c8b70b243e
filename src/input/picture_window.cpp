#include "input/picture_window.h"

#include "input/libav_handles.h"

namespace vomex {

struct PictureWindow::Entry {
    std::int32_t index = -1;
    std::uint64_t stored_at = 0;
    FrameHandle frame{av_frame_alloc()};
};

PictureWindow::PictureWindow() {
    for (auto& entry : entries_) entry = std::make_unique<Entry>();
}

PictureWindow::~PictureWindow() = default;

const AVFrame* PictureWindow::find(std::int32_t index) const {
    for (const auto& entry : entries_) {
        if (entry->index == index && index >= 0) return entry->frame.get();
    }
    return nullptr;
}

AVFrame& PictureWindow::store(std::int32_t index, std::int32_t keep_a, std::int32_t keep_b) {
    Entry* chosen = nullptr;
    for (auto& entry : entries_) {
        if (entry->index == index) {
            chosen = entry.get();
            break;
        }
        if (entry->index == keep_a || entry->index == keep_b) continue;
        if (chosen == nullptr || entry->index < 0 ||
            (chosen->index >= 0 && entry->stored_at < chosen->stored_at)) {
            chosen = entry.get();
        }
    }
    chosen->index = index;
    chosen->stored_at = ++stores_;
    return *chosen->frame;
}

void PictureWindow::clear() {
    for (auto& entry : entries_) {
        entry->index = -1;
        av_frame_unref(entry->frame.get());
    }
}

}  // namespace vomex

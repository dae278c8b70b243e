#include "input/frame_store.h"

namespace vomex {
FrameStore::FrameStore()
    : y_pool_(kLumaPoolBytes), u_pool_(kChromaPoolBytes), v_pool_(kChromaPoolBytes) {}

bool FrameStore::set_picture_size(int width, int height) {
    if (width <= 0 || height <= 0 || check_picture_size(width, height) != kStatusOk) return false;
    const int luma_size = width * height;
    const int chroma_size = luma_size / 4;
    for (int n = 1; n <= kFrameSlotCount; ++n) {
        YuvFrame& f = slots_[n - 1];
        f.y_position = 1 + (n - 1) * luma_size;
        f.u_position = 1 + (n - 1) * chroma_size;
        f.v_position = f.u_position;
        f.width = width;
        f.height = height;
        f.chroma_width = width / 2;
        f.chroma_height = height / 2;
        f.luma_size = luma_size;
        f.chroma_size = chroma_size;
        f.mb_count = luma_size / 256;
    }
    return true;
}

FramePlanes FrameStore::planes(int slot) {
    const YuvFrame& f = this->slot(slot);
    return {y_pool_.data() + (f.y_position - 1), u_pool_.data() + (f.u_position - 1),
            v_pool_.data() + (f.v_position - 1)};
}

ConstFramePlanes FrameStore::planes(int slot) const {
    const YuvFrame& f = this->slot(slot);
    return {y_pool_.data() + (f.y_position - 1), u_pool_.data() + (f.u_position - 1),
            v_pool_.data() + (f.v_position - 1)};
}

}  // namespace vomex

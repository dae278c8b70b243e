// Copying decoded 8-bit 4:2:0 pictures (yuv420p or yuvj420p) into a frame
// slot's planes, whose row pitch equals their width: a whole picture, or a
// frame woven from the top field of one picture and the bottom field of
// another, cut from the pictures at (left, top).
#pragma once

#include <cstdint>

struct AVFrame;

namespace vomex {

struct SlotPlanes {
    std::uint8_t* y = nullptr;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
};

// The part of the pictures to copy: width x height samples of luma from
// (left, top), all four even; the chroma planes follow at half the values.
struct CopyWindow {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
};

// Even rows of the woven picture (before the cut) come from `top_field`, odd
// rows from `bottom_field`, in luma and chroma alike; the same picture twice
// copies it whole.
void copy_woven_frame(const AVFrame& top_field, const AVFrame& bottom_field,
                      const CopyWindow& window, const SlotPlanes& slot);

// True for the sample layouts copy_woven_frame reads.
bool is_plain_yuv420(int pixel_format);

}  // namespace vomex

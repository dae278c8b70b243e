// Which decoded pictures each delivered frame is made of, for the three ways a
// source's repeat-field (pulldown) flags can be treated. Pure functions over
// the pictures' flags in display order; the lists they return are indexed by
// the delivered frame number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vomex {

// The flags of one decoded picture that shape its display. repeat_first_field
// is set only where a decoder repeats a field (a progressive frame, or any
// picture of a progressive sequence, with the repeat flag).
struct PictureFields {
    bool top_field_first = false;
    bool repeat_first_field = false;
};

// One delivered frame: its top field (even rows, of luma and chroma alike)
// comes from display picture `top`, its bottom field (odd rows) from `bottom`.
struct FieldSources {
    std::int32_t top = 0;
    std::int32_t bottom = 0;

    bool whole_picture() const { return top == bottom; }
    bool operator==(const FieldSources&) const = default;
};

// Honours the pulldown flags: when any picture repeats a field, the display's
// field sequence is cut into top-field-first frames exactly as ffmpeg's
// repeatfields filter does, including its recovery from unexpected field
// orders. Without any repeated field every picture is one frame as coded, so
// that bottom-field-first and progressive material keeps its own pairing.
std::vector<FieldSources> honour_pulldown(std::span<const PictureFields> pictures);

// Restores the film rate of 3:2 pulled-down material: four frames for every
// five of the display, frame k being the whole picture that shows field
// (10k + 5) / 4 of the display's field sequence (the middle of the frame's
// time); frame count (2 * fields) / 5.
std::vector<FieldSources> force_film(std::span<const PictureFields> pictures);

// Every picture is one frame, as coded; the flags are ignored.
std::vector<FieldSources> one_frame_per_picture(std::size_t picture_count);

// True when any picture repeats a field.
bool any_repeated_field(std::span<const PictureFields> pictures);

}  // namespace vomex

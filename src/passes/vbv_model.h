// The VBV check: a sliding window over the last two reference pictures and
// the B-picture just coded, compared with the stream's declared buffer, and
// the decoder's buffer as time runs at the maximum bitrate
// (passes/decoder_buffer.h). When a group's window overflows the buffer, the
// largest picture of the window gets a coarser quantizer, and when a picture
// is not all in the decoder's buffer when it is due, the largest picture of
// the group up to it does; the group is then coded again, up to 32 times.
#pragma once

#include <cstdint>
#include <span>

#include "coding/picture_records.h"
#include "passes/decoder_buffer.h"

namespace vomex {

// 112 x 16,384 bits, as the sequence header declares.
inline constexpr std::int64_t kVbvBufferBits = 1'835'008;
inline constexpr std::int32_t kMaxVbvRetries = 32;

struct VbvModel {
    std::int32_t older_anchor = 0;  // bits of the reference picture before the newest one
    std::int32_t newer_anchor = 0;  // bits of the newest reference (I or P) picture
    std::int32_t b_size = 0;        // bits of the B-picture just checked, 0 after a reference
    // The sum being checked; 64 bits so that two huge pictures cannot overflow it.
    std::int64_t window = 0;
    std::int32_t found = 0;     // underflows of the current scan of a group (0 or 1)
    std::int32_t detected = 0;  // all underflows found (shown and logged)
    std::int32_t fixed = 0;     // underflows repaired by coding a group again (shown)
    std::int32_t retries = 0;   // re-codings of the current group caused by the check
    // The decoder's buffer; not modelled while timing.bits_per_field is 0.
    BufferTiming timing{};
    DecoderBuffer buffer{};
};

// The three picture sizes, saved before a group is coded and restored before
// it is coded again, so every check of a group starts after the previous one.
struct VbvAnchors {
    std::int32_t older_anchor = 0;
    std::int32_t newer_anchor = 0;
    std::int32_t b_size = 0;
    DecoderBuffer buffer{};
};

// One coded picture as the check sees it, in coding order.
struct VbvPicture {
    PictureType type = PictureType::I;
    std::int32_t bits = 0;
    std::int64_t display = 0;  // display index from the first picture of the pass
    // Headers before it (of its group), which reach the decoder's buffer with it.
    std::int32_t header_bits = 0;
};

struct VbvVerdict {
    bool recode = false;
    int raise = -1;     // coding position whose quantizer addition grows
    float step = 0.0f;  // 1.0 when the group's mean quantizer is above 8, else 0.5
};

// Everything to 0: at the start of pass 2 and of the maximum-bitrate pass,
// with the timing of the decoder's buffer (none: the window alone).
void reset_vbv(VbvModel& model, const BufferTiming& timing = {});

VbvAnchors save_vbv_anchors(const VbvModel& model);
void restore_vbv_anchors(VbvModel& model, const VbvAnchors& anchors);

// Before the first coding of a group: no re-coding and no underflow yet.
void begin_vbv_group(VbvModel& model);

// Puts one picture into the window; true (and found + 1) when the window is
// larger than the buffer.
bool check_vbv_picture(VbvModel& model, std::int32_t bits, PictureType type);

// Checks one coding of a group (after the maximum-bitrate check) from the
// anchors after the previous group. On a window underflow the verdict names
// the largest picture of the window that belongs to this group (the older
// anchor first on equal sizes, then the B-picture before the newer anchor);
// on a decoder-buffer underflow the largest picture of the group so far (the
// earliest on equal sizes). The caller raises its addition, restores the
// anchors and codes the group again.
// Once 32 re-codings have been spent the group is accepted with its underflow:
// counted as detected but not fixed, and the rest of its pictures still pass
// through the window and the decoder's buffer so the next group is checked
// against the real stream.
VbvVerdict check_vbv_group(VbvModel& model, std::span<const VbvPicture> pictures, float mean_quant);

}  // namespace vomex

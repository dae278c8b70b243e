#include "passes/decoder_buffer.h"

#include <algorithm>

#include "config/display_cadence.h"
#include "passes/vbv_model.h"

namespace vomex {

BufferTiming buffer_timing(const EncoderSettings& s) {
    BufferTiming t;
    const double fields_per_second = field_rate(s);
    if (fields_per_second <= 0.0 || s.max_bitrate <= 0) return t;  // nothing to time it by
    t.bits_per_field = static_cast<double>(s.max_bitrate) / fields_per_second;
    t.start_up_bits = t.bits_per_field * kStartUpFields;
    t.size_bits = static_cast<double>(kVbvBufferBits);
    t.pulldown = s.pulldown;
    return t;
}

std::int64_t decode_field(const DecoderBuffer& buffer, PictureType type, std::int64_t display_index,
                          bool pulldown) {
    if (!buffer.started) return 0;
    const std::int64_t shown =
        type == PictureType::B ? display_index : buffer.last_reference_display;
    return kDisplayDelayFields + fields_before(pulldown, shown);
}

double bits_due(const DecoderBuffer& buffer, const BufferTiming& timing, PictureType type,
                std::int64_t display_index) {
    if (!buffer.started) return std::min(timing.start_up_bits, timing.size_bits);
    const std::int64_t fields =
        decode_field(buffer, type, display_index, timing.pulldown) - buffer.last_decode_field;
    return std::min(buffer.fullness + timing.bits_per_field * static_cast<double>(fields),
                    timing.size_bits);
}

bool take_picture(DecoderBuffer& buffer, const BufferTiming& timing, PictureType type,
                  std::int64_t display_index, std::int64_t bits) {
    const double due = bits_due(buffer, timing, type, display_index);
    buffer.last_decode_field = decode_field(buffer, type, display_index, timing.pulldown);
    buffer.started = true;
    if (type != PictureType::B) buffer.last_reference_display = display_index;
    const double left = due - static_cast<double>(bits);
    buffer.fullness = std::max(left, 0.0);
    return left < 0.0;
}

}  // namespace vomex

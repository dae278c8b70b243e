#include "coding/prediction.h"

#include <algorithm>
#include <cassert>

#include "dsp/pixel_kernels.h"

namespace vomex {

namespace {

constexpr int kMaxLumaSize = 720 * 576;
constexpr int kMaxChromaSize = kMaxLumaSize / 4;

void fetch_block(const ReferencePlane& plane, std::uint8_t* block, int x, int y, int n) {
    if (n == 16) {
        fetch_block_16x16_any(plane.samples, block, x, y, plane.width);
    } else {
        fetch_block_8x8(plane.samples, block, x, y, plane.width);
    }
}

void average_block(std::uint8_t* a, const std::uint8_t* b, int n) {
    if (n == 16) {
        average_bytes_256(a, b);
    } else {
        average_bytes_64(a, b);
    }
}

}  // namespace

void predict_block(const ReferencePlane& reference, int bx, int by, MotionVector v, int n,
                   HalfSampleMode mode, PredictionScratch& scratch, std::uint8_t* out) {
    assert(n == 16 || n == 8);
    int hx = v.x & 1;
    int hy = v.y & 1;
    // Arithmetic shifts: the integer part of a negative odd vector lies to the
    // left of (above) the half-sample position.
    int ix = bx + (v.x >> 1);
    int iy = by + (v.y >> 1);
    if (ix < 0 || iy < 0 || ix + n + hx > reference.width || iy + n + hy > reference.height)
        [[unlikely]] {
        if (n + hx > reference.width) hx = 0;
        if (n + hy > reference.height) hy = 0;
        ix = std::clamp(ix, 0, reference.width - n - hx);
        iy = std::clamp(iy, 0, reference.height - n - hy);
    }
    fetch_block(reference, out, ix, iy, n);
    if (hx == 0 && hy == 0) return;
    if (hx != 0 && hy == 0) {
        fetch_block(reference, scratch.b.data(), ix + 1, iy, n);
        average_block(out, scratch.b.data(), n);
        return;
    }
    if (hx == 0) {
        fetch_block(reference, scratch.c.data(), ix, iy + 1, n);
        average_block(out, scratch.c.data(), n);
        return;
    }
    fetch_block(reference, scratch.b.data(), ix + 1, iy, n);
    fetch_block(reference, scratch.c.data(), ix, iy + 1, n);
    fetch_block(reference, scratch.d.data(), ix + 1, iy + 1, n);
    if (mode == HalfSampleMode::approximate) {
        average_block(out, scratch.b.data(), n);
        average_block(scratch.c.data(), scratch.d.data(), n);
        average_block(out, scratch.c.data(), n);
        return;
    }
    // (a + b + c + d + 2) >> 2 in 16 bits: the sum of four samples needs 10 bits.
    const int count = n * n;
    auto& w = scratch.words;
    widen_bytes_to_words(out, w[0].data(), count);
    widen_bytes_to_words(scratch.b.data(), w[1].data(), count);
    widen_bytes_to_words(scratch.c.data(), w[2].data(), count);
    widen_bytes_to_words(scratch.d.data(), w[3].data(), count);
    add_words(w[0].data(), w[1].data(), count);
    add_words(w[0].data(), w[2].data(), count);
    add_words(w[0].data(), w[3].data(), count);
    add_word_constant(w[0].data(), 2, count);
    shift_words_right_2(w[0].data(), count);
    pack_words_to_bytes(w[0].data(), out, count);
}

MotionCompensatedPredictor::MotionCompensatedPredictor(const EncoderSettings& settings,
                                                       const PictureRecords& records,
                                                       PlanePools<const std::uint8_t> source,
                                                       PlanePools<const std::uint8_t> reconstructed)
    : settings_(settings),
      records_(records),
      source_(source),
      reconstructed_(reconstructed),
      scratch_(std::make_unique<PredictionScratch>()) {
    for (int c = 0; c < 3; ++c) {
        const int size = c == 0 ? kMaxLumaSize : kMaxChromaSize;
        const auto i = static_cast<std::size_t>(c);
        pictures_[i] = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
        prediction_[i] = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(size));
        residual_[i] = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(size));
    }
}

ReferencePlane MotionCompensatedPredictor::reference_plane(const PictureRecord& reference,
                                                           int c) const {
    const int width = settings_.width;
    const int height = settings_.height;
    switch (c) {
        case 0:
            return {reconstructed_.y + reference.plane_offset_y, width, height};
        case 1:
            return {reconstructed_.cb + reference.plane_offset_cb, width / 2, height / 2};
        default:
            return {reconstructed_.cr + reference.plane_offset_cr, width / 2, height / 2};
    }
}

void MotionCompensatedPredictor::predict_macroblock(int x, int y, Direction forward,
                                                    Direction backward, HalfSampleMode mode) {
    PredictionScratch& scratch = *scratch_;
    for (int c = 0; c < 3; ++c) {
        const int n = c == 0 ? 16 : 8;
        const int bx = c == 0 ? x : x / 2;
        const int by = c == 0 ? y : y / 2;
        std::uint8_t* first = forward_block_.data();
        if (forward.reference != nullptr) {
            const MotionVector v = c == 0 ? forward.vector : chroma_vector(forward.vector);
            predict_block(reference_plane(*forward.reference, c), bx, by, v, n, mode, scratch,
                          first);
        }
        if (backward.reference != nullptr) {
            std::uint8_t* block =
                forward.reference != nullptr ? backward_block_.data() : forward_block_.data();
            const MotionVector v = c == 0 ? backward.vector : chroma_vector(backward.vector);
            predict_block(reference_plane(*backward.reference, c), bx, by, v, n, mode, scratch,
                          block);
            if (forward.reference != nullptr) average_block(first, block, n);
        }
        std::uint8_t* picture = pictures_[static_cast<std::size_t>(c)].get();
        if (c == 0) {
            store_block_16x16(picture, first, bx, by, settings_.width);
        } else {
            store_block_8x8(picture, first, bx, by, settings_.width / 2);
        }
    }
}

void MotionCompensatedPredictor::finish_planes(const PictureRecord& current) {
    const int luma_size = settings_.width * settings_.height;
    const std::uint8_t* source[3] = {source_.y + current.plane_offset_y,
                                     source_.cb + current.plane_offset_cb,
                                     source_.cr + current.plane_offset_cr};
    for (int c = 0; c < 3; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const int size = c == 0 ? luma_size : luma_size / 4;
        widen_bytes_to_words(pictures_[i].get(), prediction_[i].get(), size);
        widen_bytes_to_words(source[c], residual_[i].get(), size);
        subtract_words(residual_[i].get(), prediction_[i].get(), size);
    }
}

void MotionCompensatedPredictor::predict_p_picture(const PPictureSlots& slots) {
    assert(settings_.width * settings_.height <= kMaxLumaSize);
    const PictureRecord& reference = records_.slot(slots[0]);
    const PictureRecord& current = records_.slot(slots[1]);
    int d = 0;
    for (int y = 0; y < settings_.height; y += 16) {
        for (int x = 0; x < settings_.width; x += 16) {
            const MacroblockRecord& mb = current.macroblocks[static_cast<std::size_t>(d++)];
            // Without motion forward a decoder predicts with the zero vector.
            const MotionVector v = mb.uses_forward ? mb.fwd_vector : MotionVector{};
            predict_macroblock(x, y, {&reference, v}, {}, HalfSampleMode::exact);
        }
    }
    finish_planes(records_.slot(slots[2]));
}

void MotionCompensatedPredictor::predict_b_picture(const BPictureSlots& slots) {
    assert(settings_.width * settings_.height <= kMaxLumaSize);
    const PictureRecord& past = records_.slot(slots[0]);
    const PictureRecord& future = records_.slot(slots[1]);
    const PictureRecord& current = records_.slot(slots[2]);
    const HalfSampleMode mode = b_picture_half_sample_mode(settings_.search_level);
    int d = 0;
    for (int y = 0; y < settings_.height; y += 16) {
        for (int x = 0; x < settings_.width; x += 16) {
            const MacroblockRecord& mb = current.macroblocks[static_cast<std::size_t>(d++)];
            Direction forward;
            Direction backward;
            if (mb.uses_forward) forward = {&past, mb.fwd_vector};
            if (mb.uses_backward) backward = {&future, mb.bwd_vector};
            // A macroblock with neither direction is coded intra; its
            // prediction is unused, the co-located past samples will do.
            if (!mb.uses_forward && !mb.uses_backward) forward = {&past, MotionVector{}};
            predict_macroblock(x, y, forward, backward, mode);
        }
    }
    finish_planes(records_.slot(slots[3]));
}

PredictionPlanes MotionCompensatedPredictor::planes() const {
    PredictionPlanes planes;
    for (std::size_t i = 0; i < 3; ++i) {
        planes.prediction[i] = prediction_[i].get();
        planes.residual[i] = residual_[i].get();
    }
    return planes;
}

}  // namespace vomex

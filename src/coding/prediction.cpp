/*
 * Turns the vectors chosen for each macroblock into prediction and residual samples, working one
 * macroblock row at a time. A start call first records which pictures take part; predict_row then
 * reads that row's decisions, builds each block from the reconstructed references, stores it in
 * the 8-bit picture, and finally derives the row's 16-bit prediction and residual. The started
 * picture is shared state that rows only read, while each row writes its own scratch and its own
 * lines of the planes. So different rows may run at once, but a new start call must wait until the
 * previous picture's rows are done.
 */
#include "coding/prediction.h"

#include <algorithm>
#include <cassert>

namespace vomex {

namespace {

constexpr int kMaxLumaSize = 720 * 576;
constexpr int kMaxChromaSize = kMaxLumaSize / 4;

// Any n other than 16 takes the 8 x 8 path, so callers must pass only 16 or 8.
void fetch_block(const DspKernels& k, const ReferencePlane& plane, std::uint8_t* block, int x,
                 int y, int n) {
    if (n == 16) {
        k.fetch_block_16x16_any(plane.samples, block, x, y, plane.width);
    } else {
        k.fetch_block_8x8(plane.samples, block, x, y, plane.width);
    }
}

// The result replaces block a, which lets predict_block accumulate directly in its output block.
void average_block(const DspKernels& k, std::uint8_t* a, const std::uint8_t* b, int n) {
    if (n == 16) {
        k.average_bytes_256(a, b);
    } else {
        k.average_bytes_64(a, b);
    }
}

}  // namespace

void predict_block(const DspKernels& k, const ReferencePlane& reference, int bx, int by,
                   MotionVector v, int n, HalfSampleMode mode, PredictionScratch& scratch,
                   std::uint8_t* out) {
    assert(n == 16 || n == 8);
    // The low bit marks a half-sample position for negative values too: -3 gives hx = 1 and -3 >>
    // 1 = -2, that is -2 + 0.5 = -1.5 samples.
    int hx = v.x & 1;
    int hy = v.y & 1;
    // Arithmetic shifts: the integer part of a negative odd vector lies to the
    // left of (above) the half-sample position.
    int ix = bx + (v.x >> 1);
    int iy = by + (v.y >> 1);
    // Interpolation needs one extra column or line, hence hx and hy in the limits. In a plane 720
    // wide, a 16-sample block at ix = 704 fits with hx = 0, but with hx = 1 it would read column
    // 720 and is moved to ix = 703.
    if (ix < 0 || iy < 0 || ix + n + hx > reference.width || iy + n + hy > reference.height)
        [[unlikely]] {
        // When the block is as wide as the plane there is no extra column to interpolate with.
        // Keeping hx would make the upper clamp bound -1, below the lower bound 0, which
        // std::clamp does not allow.
        if (n + hx > reference.width) hx = 0;
        if (n + hy > reference.height) hy = 0;
        ix = std::clamp(ix, 0, reference.width - n - hx);
        iy = std::clamp(iy, 0, reference.height - n - hy);
    }
    // From here out holds the samples at the integer position; b is one to the right, c one below
    // and d diagonal. Only the neighbours that the vector needs are fetched.
    fetch_block(k, reference, out, ix, iy, n);
    if (hx == 0 && hy == 0) return;
    if (hx != 0 && hy == 0) {
        fetch_block(k, reference, scratch.b.data(), ix + 1, iy, n);
        average_block(k, out, scratch.b.data(), n);
        return;
    }
    if (hx == 0) {
        fetch_block(k, reference, scratch.c.data(), ix, iy + 1, n);
        average_block(k, out, scratch.c.data(), n);
        return;
    }
    fetch_block(k, reference, scratch.b.data(), ix + 1, iy, n);
    fetch_block(k, reference, scratch.c.data(), ix, iy + 1, n);
    fetch_block(k, reference, scratch.d.data(), ix + 1, iy + 1, n);
    // Averages each line pair first, then the two results, overwriting c on the way. With averages
    // that round up, samples 1, 0, 0, 0 give 1 here, whereas the exact formula gives (1 + 2) >> 2
    // = 0.
    if (mode == HalfSampleMode::approximate) {
        average_block(k, out, scratch.b.data(), n);
        average_block(k, scratch.c.data(), scratch.d.data(), n);
        average_block(k, out, scratch.c.data(), n);
        return;
    }
    // (a + b + c + d + 2) >> 2 in 16 bits: the sum of four samples needs 10 bits.
    const int count = n * n;
    auto& w = scratch.words;
    k.widen_bytes_to_words(out, w[0].data(), count);
    k.widen_bytes_to_words(scratch.b.data(), w[1].data(), count);
    k.widen_bytes_to_words(scratch.c.data(), w[2].data(), count);
    k.widen_bytes_to_words(scratch.d.data(), w[3].data(), count);
    k.add_words(w[0].data(), w[1].data(), count);
    k.add_words(w[0].data(), w[2].data(), count);
    k.add_words(w[0].data(), w[3].data(), count);
    k.add_word_constant(w[0].data(), 2, count);
    k.shift_words_right_2(w[0].data(), count);
    // The largest value here is (4 * 255 + 2) >> 2 = 255, so narrowing to bytes loses nothing.
    k.pack_words_to_bytes(w[0].data(), out, count);
}

// Settings, kernels, runner and records are kept by reference and must outlive the predictor. The
// picture size is read from the settings on each use, while the buffers stay at their maximum
// size.
MotionCompensatedPredictor::MotionCompensatedPredictor(const StreamSettings& settings,
                                                       const DspKernels& kernels, RowRunner& runner,
                                                       const PictureRecords& records,
                                                       PlanePools<const std::uint8_t> source,
                                                       PlanePools<const std::uint8_t> reconstructed)
    : settings_(settings),
      kernels_(kernels),
      runner_(runner),
      records_(records),
      source_(source),
      reconstructed_(reconstructed),
      rows_(std::make_unique<std::array<RowScratch, kMaxMacroblockRows>>()) {
    for (int c = 0; c < 3; ++c) {
        const int size = c == 0 ? kMaxLumaSize : kMaxChromaSize;
        const auto i = static_cast<std::size_t>(c);
        pictures_[i] = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
        prediction_[i] = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(size));
        residual_[i] = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(size));
    }
}

// Chroma planes have half the luma width and height, and the returned size is what predict_block
// clamps against.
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

// Whichever directions are in use, the final block ends up in forward_block, from where it is
// stored. At least one direction must have a reference, otherwise the previous block's samples
// would be stored again.
void MotionCompensatedPredictor::predict_macroblock(RowScratch& row, int x, int y,
                                                    Direction forward, Direction backward,
                                                    HalfSampleMode mode) {
    for (int c = 0; c < 3; ++c) {
        const int n = c == 0 ? 16 : 8;
        const int bx = c == 0 ? x : x / 2;
        const int by = c == 0 ? y : y / 2;
        std::uint8_t* first = row.forward_block.data();
        if (forward.reference != nullptr) {
            // The halved vector is again in half samples, now of the chroma plane: a luma
            // component of 7 becomes 3, which is one whole chroma sample and a half.
            const MotionVector v = c == 0 ? forward.vector : chroma_vector(forward.vector);
            predict_block(kernels_, reference_plane(*forward.reference, c), bx, by, v, n, mode,
                          row.scratch, first);
        }
        if (backward.reference != nullptr) {
            // A backward-only block goes straight into forward_block; the second buffer is needed
            // only when two predictions are to be averaged.
            std::uint8_t* block =
                forward.reference != nullptr ? row.backward_block.data() : row.forward_block.data();
            const MotionVector v = c == 0 ? backward.vector : chroma_vector(backward.vector);
            predict_block(kernels_, reference_plane(*backward.reference, c), bx, by, v, n, mode,
                          row.scratch, block);
            if (forward.reference != nullptr) average_block(kernels_, first, block, n);
        }
        std::uint8_t* picture = pictures_[static_cast<std::size_t>(c)].get();
        if (c == 0) {
            kernels_.store_block_16x16(picture, first, bx, by, settings_.width);
        } else {
            kernels_.store_block_8x8(picture, first, bx, by, settings_.width / 2);
        }
    }
}

// The prediction and residual planes of macroblock row `row`: 16 luma lines
// and 8 lines of each chroma plane.
void MotionCompensatedPredictor::finish_row(const PictureRecord& source, int row) {
    const std::uint8_t* planes[3] = {source_.y + source.plane_offset_y,
                                     source_.cb + source.plane_offset_cb,
                                     source_.cr + source.plane_offset_cr};
    for (int c = 0; c < 3; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const int width = c == 0 ? settings_.width : settings_.width / 2;
        const int lines = c == 0 ? 16 : 8;
        // For a width of 720, row 2 starts at 2 * 16 * 720 = 23040 in luma and at 2 * 8 * 360 =
        // 5760 in chroma.
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(row) * lines * width;
        const int size = lines * width;
        kernels_.widen_bytes_to_words(pictures_[i].get() + first, prediction_[i].get() + first,
                                      size);
        // The source is widened into the residual plane and the prediction subtracted in place, so
        // residuals range from -255 to 255.
        kernels_.widen_bytes_to_words(planes[c] + first, residual_[i].get() + first, size);
        kernels_.subtract_words(residual_[i].get() + first, prediction_[i].get() + first, size);
    }
}

// Only pointers to the records are kept, so vectors and directions are read later, in predict_row,
// and must be final by then. The null future reference is what marks a P-picture there.
void MotionCompensatedPredictor::start_p_picture(const PPictureSlots& slots) {
    started_ = {&records_.slot(slots[1]), &records_.slot(slots[2]), &records_.slot(slots[0]),
                nullptr, HalfSampleMode::exact};
}

void MotionCompensatedPredictor::start_b_picture(const BPictureSlots& slots) {
    started_ = {&records_.slot(slots[2]), &records_.slot(slots[3]), &records_.slot(slots[0]),
                &records_.slot(slots[1]),
                b_picture_half_sample_mode(settings_.search_level, settings_.quality_tools)};
}

// Needs a started picture, and reference samples that are already reconstructed wherever this
// row's vectors reach.
void MotionCompensatedPredictor::predict_row(int r) {
    assert(settings_.width * settings_.height <= kMaxLumaSize);
    assert(started_.current != nullptr);
    const int columns = settings_.width / 16;
    RowScratch& scratch = (*rows_)[static_cast<std::size_t>(r)];
    const bool b_picture = started_.future != nullptr;
    for (int column = 0; column < columns; ++column) {
        // Records are in raster order from 0: with 45 columns, row 2 and column 3 give index 93.
        const MacroblockRecord& mb =
            started_.current->macroblocks[static_cast<std::size_t>(r * columns + column)];
        Direction forward;
        Direction backward;
        if (!b_picture) {
            // Without motion forward a decoder predicts with the zero vector.
            forward = {started_.past, mb.uses_forward ? mb.fwd_vector : MotionVector{}};
        } else {
            if (mb.uses_forward) forward = {started_.past, mb.fwd_vector};
            if (mb.uses_backward) backward = {started_.future, mb.bwd_vector};
            // A macroblock with neither direction is coded intra; its
            // prediction is unused, the co-located past samples will do.
            if (!mb.uses_forward && !mb.uses_backward) forward = {started_.past, MotionVector{}};
        }
        predict_macroblock(scratch, 16 * column, 16 * r, forward, backward, started_.mode);
    }
    // Runs after the loop because it converts whole lines, which are complete only once every
    // macroblock of the row is stored.
    finish_row(*started_.source, r);
}

// No row reads another row's prediction, so no order between them is requested.
void MotionCompensatedPredictor::predict_all_rows() {
    runner_.run_rows(settings_.height / 16, RowDependency::none, [&](int r) { predict_row(r); });
}

void MotionCompensatedPredictor::predict_p_picture(const PPictureSlots& slots) {
    start_p_picture(slots);
    predict_all_rows();
}

void MotionCompensatedPredictor::predict_b_picture(const BPictureSlots& slots) {
    start_b_picture(slots);
    predict_all_rows();
}

// The pointers refer to buffers the predictor owns and allocates once, so they stay the same from
// picture to picture while the samples behind them are overwritten.
PredictionPlanes MotionCompensatedPredictor::planes() const {
    PredictionPlanes planes;
    for (std::size_t i = 0; i < 3; ++i) {
        planes.samples[i] = pictures_[i].get();
        planes.prediction[i] = prediction_[i].get();
        planes.residual[i] = residual_[i].get();
    }
    return planes;
}

}  // namespace vomex

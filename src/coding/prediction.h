// Motion-compensated prediction of whole P- and B-pictures from the
// reconstructed reference pictures, frame prediction only.
//
// For each component the predictor builds the 8-bit prediction picture, its
// 16-bit copy (the prediction plane) and the 16-bit residual plane (source
// minus prediction), so that macroblock coding only reads ready-made blocks.
// Macroblock rows are predicted independently: by the picture encoders just
// before each row is coded, or all through the RowRunner.
// All buffers are sized once for the largest picture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "coding/coding_context.h"
#include "coding/picture_records.h"
#include "config/encoder_settings.h"

namespace vomex {

// How a sample at a diagonal half-sample position is formed. Exact is the
// standard's (a + b + c + d + 2) >> 2; approximate averages the two row
// averages, avg(avg(a, b), avg(c, d)), which is never lower than exact and at
// most 1 above it.
enum class HalfSampleMode { exact, approximate };

// P-pictures are always predicted exactly; B-pictures only at the slowest
// search level or with the quality tools, since a B-picture is never a
// reference and its error does not propagate. Approximate B prediction is
// one a decoder never forms, so those samples decode up to 1 level off.
constexpr HalfSampleMode b_picture_half_sample_mode(int search_level, bool quality_tools) {
    return search_level == 4 || quality_tools ? HalfSampleMode::exact : HalfSampleMode::approximate;
}

// A chroma vector component: the luma component halved, truncated toward zero.
constexpr int chroma_vector_component(int luma_component) {
    return luma_component / 2;
}

constexpr MotionVector chroma_vector(MotionVector luma) {
    return {static_cast<std::int16_t>(chroma_vector_component(luma.x)),
            static_cast<std::int16_t>(chroma_vector_component(luma.y))};
}

// An 8-bit plane with its size; the row pitch equals the width.
struct ReferencePlane {
    const std::uint8_t* samples = nullptr;
    int width = 0;
    int height = 0;
};

// Work blocks of one block prediction (room for 16 x 16).
struct PredictionScratch {
    alignas(16) std::array<std::uint8_t, 256> b{};
    alignas(16) std::array<std::uint8_t, 256> c{};
    alignas(16) std::array<std::uint8_t, 256> d{};
    alignas(16) std::array<std::array<std::int16_t, 256>, 4> words{};
};

// Predicts the n x n block (n = 16 or 8) whose top-left sample is (bx, by)
// from `reference` with vector `v` in half samples, into the contiguous block
// `out`. A vector that would read outside the reference is pulled back to the
// nearest position inside it; vectors chosen by motion estimation never are.
void predict_block(const DspKernels& kernels, const ReferencePlane& reference, int bx, int by,
                   MotionVector v, int n, HalfSampleMode mode, PredictionScratch& scratch,
                   std::uint8_t* out);

// The whole-picture predictor the picture encoders call.
class MotionCompensatedPredictor final : public PicturePredictor {
  public:
    // `source` and `reconstructed` are the pool bases of the source and the
    // reconstructed frame stores; slots are found through the records' offsets.
    MotionCompensatedPredictor(const StreamSettings& settings, const DspKernels& kernels,
                               RowRunner& runner, const PictureRecords& records,
                               PlanePools<const std::uint8_t> source,
                               PlanePools<const std::uint8_t> reconstructed);

    // slots: [forward reference, current, source].
    void start_p_picture(const PPictureSlots& slots) override;
    // slots: [past reference, future reference, current, source].
    void start_b_picture(const BPictureSlots& slots) override;
    void predict_row(int row) override;
    PredictionPlanes planes() const override;

    // The whole picture, its rows through the RowRunner.
    void predict_p_picture(const PPictureSlots& slots);
    void predict_b_picture(const BPictureSlots& slots);

    // The 8-bit prediction picture of component c (0 Y, 1 Cb, 2 Cr).
    const std::uint8_t* prediction_picture(int c) const {
        return pictures_[static_cast<std::size_t>(c)].get();
    }

  private:
    struct Direction {
        const PictureRecord* reference = nullptr;  // nullptr: direction unused
        MotionVector vector;
    };

    // Work blocks of one macroblock row, on cache lines of their own.
    struct alignas(64) RowScratch {
        PredictionScratch scratch;
        alignas(16) std::array<std::uint8_t, 256> forward_block{};
        alignas(16) std::array<std::uint8_t, 256> backward_block{};
    };

    // The picture started last.
    struct Started {
        const PictureRecord* current = nullptr;
        const PictureRecord* source = nullptr;
        const PictureRecord* past = nullptr;    // the forward reference
        const PictureRecord* future = nullptr;  // the backward reference, B-pictures only
        HalfSampleMode mode = HalfSampleMode::exact;
    };

    void predict_all_rows();
    void predict_macroblock(RowScratch& row, int x, int y, Direction forward, Direction backward,
                            HalfSampleMode mode);
    ReferencePlane reference_plane(const PictureRecord& reference, int c) const;
    void finish_row(const PictureRecord& source, int row);

    const StreamSettings& settings_;
    const DspKernels& kernels_;
    RowRunner& runner_;
    const PictureRecords& records_;
    PlanePools<const std::uint8_t> source_;
    PlanePools<const std::uint8_t> reconstructed_;

    std::array<std::unique_ptr<std::uint8_t[]>, 3> pictures_;
    std::array<std::unique_ptr<std::int16_t[]>, 3> prediction_;
    std::array<std::unique_ptr<std::int16_t[]>, 3> residual_;
    std::unique_ptr<std::array<RowScratch, kMaxMacroblockRows>> rows_;
    Started started_;
};

}  // namespace vomex

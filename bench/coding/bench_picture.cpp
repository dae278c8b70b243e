// Time to code one 720 x 576 picture of each type from a moving textured clip,
// with a fixed vector field (no motion search): prediction, transform,
// quantization, reconstruction and the variable-length codes. Times are per
// picture, in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "clip_generator.h"
#include "coding/coding_context.h"
#include "coding/picture_encoder.h"
#include "coding/prediction.h"
#include "coding/reconstructed_store.h"
#include "coding/row_quantisers.h"
#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "dsp/quant_tables.h"

namespace vomex {
namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kSlots = 4;  // anchor, I, B, P
// The clip pans by (3, 1) half samples per frame.
constexpr MotionVector kPan{3, 1};

class IgnoreErrors : public ErrorReporter {
  public:
    void internal_error(std::string_view) override {}
};

EncoderSettings pal_settings() {
    EncoderSettings s;
    s.width = kWidth;
    s.height = kHeight;
    s.chroma_width = kWidth / 2;
    s.chroma_height = kHeight / 2;
    s.luma_size = kWidth * kHeight;
    s.chroma_size = s.luma_size / 4;
    s.mb_count = (kWidth / 16) * (kHeight / 16);
    s.frame_rate_code = 3;
    s.frame_rate = 25.0;
    return s;
}

// Everything the encoders need, set up once; slot 2 holds an I-picture,
// slot 4 a P-picture two frames later, slot 3 the B-picture between them.
struct PictureBench {
    EncoderSettings settings = pal_settings();
    QuantTables tables = build_quant_tables(settings.intra_matrix, settings.non_intra_matrix);
    std::vector<std::uint8_t> y, u, v;
    ReconstructedStore reconstructed;
    std::unique_ptr<PictureRecords> records = std::make_unique<PictureRecords>();
    std::unique_ptr<RowActivityTable> activity = std::make_unique<RowActivityTable>();
    std::unique_ptr<GopBuffer> gop = std::make_unique<GopBuffer>();
    DspKernels kernels = make_dsp_kernels(detect_cpu_features());
    std::unique_ptr<RowCodings> rows = std::make_unique<RowCodings>();
    SerialRows runner;
    IgnoreErrors errors;
    std::unique_ptr<MotionCompensatedPredictor> predictor;
    std::unique_ptr<CodingContext> context;

    PictureBench() {
        y.resize(static_cast<std::size_t>(kSlots * settings.luma_size));
        u.resize(static_cast<std::size_t>(kSlots * settings.chroma_size));
        v.resize(u.size());
        prepare_picture_records(*records, settings);
        clipgen::ClipRecipe clip_recipe;
        clip_recipe.pan_x_half = kPan.x;
        clip_recipe.pan_y_half = kPan.y;
        for (int slot = 2; slot <= 4; ++slot) {
            const clipgen::Frame frame = clipgen::make_frame(clip_recipe, slot - 2);
            std::copy(frame.y.begin(), frame.y.end(), y.begin() + (slot - 1) * settings.luma_size);
            std::copy(frame.u.begin(), frame.u.end(),
                      u.begin() + (slot - 1) * settings.chroma_size);
            std::copy(frame.v.begin(), frame.v.end(),
                      v.begin() + (slot - 1) * settings.chroma_size);
            std::vector<std::int32_t> mb(static_cast<std::size_t>(settings.mb_count));
            compute_frame_activity(kernels, frame.y.data(), kWidth, kHeight, mb,
                                   std::span((*activity)[static_cast<std::size_t>(slot - 1)].data(),
                                             static_cast<std::size_t>(kHeight / 16)));
        }
        const PlanePools<const std::uint8_t> source{y.data(), u.data(), v.data()};
        const PlanePools<std::uint8_t> recon = reconstructed.pools();
        predictor = std::make_unique<MotionCompensatedPredictor>(
            settings, kernels, runner, *records, source,
            PlanePools<const std::uint8_t>{recon.y, recon.cb, recon.cr});
        context = std::make_unique<CodingContext>(CodingContext{settings, kernels, tables, source,
                                                                recon, *records, *activity, *gop,
                                                                *rows, runner, errors});
        context->predictor = predictor.get();
        set_vectors(4, 0,
                    {static_cast<std::int16_t>(2 * kPan.x), static_cast<std::int16_t>(2 * kPan.y)});
        set_vectors(3, 0, kPan);
        set_vectors(3, 1, {static_cast<std::int16_t>(-kPan.x), static_cast<std::int16_t>(-kPan.y)});
        encode_i_picture(*context, {2}, 4.0f);
        encode_p_picture(*context, {2, 4, 4}, 4.0f);
    }

    // The content moves right and down, so the forward vector looks back up
    // and left: the vector (-vx, -vy) where the block stays inside.
    void set_vectors(int slot, int direction, MotionVector motion) {
        PictureRecord& picture = records->slot(slot);
        const MotionVector v{static_cast<std::int16_t>(-motion.x),
                             static_cast<std::int16_t>(-motion.y)};
        for (int d = 1; d <= picture.mb_count; ++d) {
            MacroblockRecord& mb = picture.macroblock(d);
            const int x = ((d - 1) % (kWidth / 16)) * 16 + (v.x >> 1);
            const int yy = ((d - 1) / (kWidth / 16)) * 16 + (v.y >> 1);
            const bool inside = x >= 0 && yy >= 0 && x + 17 <= kWidth && yy + 17 <= kHeight;
            const MotionVector chosen = inside ? v : MotionVector{};
            if (direction == 0) {
                mb.fwd_vector = chosen;
                mb.uses_forward = !(chosen == MotionVector{});
            } else {
                mb.bwd_vector = chosen;
                mb.uses_backward = true;
                mb.interpolated = mb.uses_forward;
            }
        }
        picture.f_code[static_cast<std::size_t>(direction)] = {2, 2};
    }
};

PictureBench& bench_state() {
    static PictureBench bench;  // built once: about 30 MB of pools
    return bench;
}

void BM_IPicture720x576(benchmark::State& state) {
    PictureBench& b = bench_state();
    for (auto _ : state) {
        reset_gop_buffer(*b.gop);
        encode_i_picture(*b.context, {2}, 4.0f);
        benchmark::DoNotOptimize(b.gop->gop_bits_total);
    }
}

void BM_PPicture720x576(benchmark::State& state) {
    PictureBench& b = bench_state();
    for (auto _ : state) {
        reset_gop_buffer(*b.gop);
        encode_p_picture(*b.context, {2, 4, 4}, 4.0f);
        benchmark::DoNotOptimize(b.gop->gop_bits_total);
    }
}

void BM_BPicture720x576(benchmark::State& state) {
    PictureBench& b = bench_state();
    for (auto _ : state) {
        reset_gop_buffer(*b.gop);
        encode_b_picture(*b.context, {2, 4, 3, 3}, 4.0f);
        benchmark::DoNotOptimize(b.gop->gop_bits_total);
    }
}

BENCHMARK(BM_IPicture720x576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PPicture720x576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BPicture720x576)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vomex

// Motion estimation of one 720x576 picture (the full-sample search and the
// half-sample refinement of pass 1) per search level, as designed and with
// the -hq rate term, in milliseconds per picture. The content pans by (3, 1)
// half samples per frame, with a square moving against it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "clip_generator.h"
#include "coding/coding_context.h"
#include "coding/picture_records.h"
#include "coding/row_runner.h"
#include "config/encoder_settings.h"
#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "motion/motion_estimator.h"

namespace vomex {
namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kLumaSize = kWidth * kHeight;
constexpr float kQuant = 8.0f;  // the target quantiser; it prices vectors under -hq only

struct Picture {
    EncoderSettings settings;
    DspKernels kernels = make_dsp_kernels(detect_cpu_features());
    SerialRows runner;
    PictureRecords records;
    std::vector<std::uint8_t> pool = std::vector<std::uint8_t>(3 * kLumaSize);
    PictureMotionEstimator estimator{settings,
                                     kernels,
                                     runner,
                                     records,
                                     {pool.data(), nullptr, nullptr},
                                     {pool.data(), nullptr, nullptr}};

    Picture(int level, bool quality_tools) {
        settings.quality_tools = quality_tools;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.luma_size = kLumaSize;
        settings.mb_count = kLumaSize / 256;
        settings.search_level = level;
        settings.bitrate_class = 4;
        prepare_picture_records(records, settings);
        clipgen::ClipRecipe clip;
        for (int slot = 1; slot <= 3; ++slot) {
            const auto y = clipgen::make_frame(clip, slot - 1).y;
            std::copy(y.begin(), y.end(), pool.begin() + (slot - 1) * kLumaSize);
        }
        records.slot(1).picture_type = PictureType::I;
        records.slot(3).picture_type = PictureType::P;
        // The future reference's own vectors, for the B-picture's temporal candidates.
        estimator.estimate_p_motion({1, 3, 3}, kQuant);
    }
};

// An intra decision would make every later call return at once, so it voids the figure.
void p_picture(benchmark::State& state) {
    Picture picture(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        picture.estimator.estimate_p_motion({1, 2, 2}, kQuant);
        benchmark::ClobberMemory();
    }
    if (picture.records.slot(2).force_intra) state.SkipWithError("picture went intra");
}

void b_picture(benchmark::State& state) {
    Picture picture(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        picture.estimator.estimate_b_motion({1, 3, 2, 2}, kQuant);
        benchmark::ClobberMemory();
    }
    if (picture.records.slot(2).force_intra) state.SkipWithError("picture went intra");
}

BENCHMARK(p_picture)
    ->ArgNames({"level", "hq"})
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(b_picture)
    ->ArgNames({"level", "hq"})
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vomex

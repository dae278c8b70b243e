// Cost of the -dvd scaling stage per delivered frame: a source frame (already
// in memory) cropped, scaled into the DVD frame and framed with bars. Compare
// with the encode's CPU time per frame (vomex -dvd ... -hq) for its share.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "clip_generator.h"
#include "input/scaled_frame_source.h"

namespace vomex {
namespace {

// Delivers one generated frame, again and again.
class StillSource final : public FrameSource {
  public:
    StillSource(int width, int height) {
        clipgen::ClipRecipe clip;
        clip.width = width;
        clip.height = height;
        frame_ = clipgen::make_frame(clip, 0);
        info_.width = width;
        info_.height = height;
        info_.frame_rate_num = 25;
        info_.frame_rate_den = 1;
        info_.source_frame_count = 1;
        info_.frame_count_known = true;
    }
    int load() override { return kStatusOk; }
    int open(std::string_view) override { return kStatusOk; }
    int get_frame(int, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) override {
        std::copy(frame_.y.begin(), frame_.y.end(), y);
        std::copy(frame_.u.begin(), frame_.u.end(), u);
        std::copy(frame_.v.begin(), frame_.v.end(), v);
        return kStatusOk;
    }
    int release() override { return kStatusOk; }
    const SourceInfo& info() const override { return info_; }
    bool can_seek() const override { return true; }
    std::string_view error_text() const override { return {}; }

  private:
    clipgen::Frame frame_;
    SourceInfo info_;
};

// args: source width, height, letterboxed picture height (0: full), by fields.
void BM_ScaleToPal(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int picture_height = state.range(2) > 0 ? static_cast<int>(state.range(2)) : 576;
    ScaleGeometry g;
    g.source_width = width;
    g.source_height = height;
    g.crop = {0, 0, width, height};
    g.frame_width = 720;
    g.frame_height = 576;
    g.picture = {0, (576 - picture_height) / 32 * 16, 720, picture_height};
    g.by_fields = state.range(3) != 0;
    ScaledFrameSource source(std::make_unique<StillSource>(width, height), g);
    std::vector<std::uint8_t> out(720 * 576 * 3 / 2);
    for (auto _ : state) {
        const int status =
            source.get_frame(0, out.data(), out.data() + 720 * 576, out.data() + 720 * 576 * 5 / 4);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ScaleToPal)
    ->ArgNames({"w", "h", "picture", "fields"})
    ->Args({1920, 1080, 0, 0})
    ->Args({1920, 1080, 0, 1})
    ->Args({1280, 720, 0, 0})
    ->Args({1920, 816, 432, 0})
    ->Args({640, 480, 0, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vomex

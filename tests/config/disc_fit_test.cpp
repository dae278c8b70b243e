// -fit's sizes (decimal, as discs are sold) and the bitrate that fills one.
#include "config/disc_fit.h"

#include <gtest/gtest.h>

namespace vomex {
namespace {

TEST(DiscFit, SizesAreDecimalBytesOrDiscs) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> bytes;
    };
    const Case cases[] = {
        {"4.3G", 4'300'000'000},       {"4400M", 4'400'000'000}, {"4400m", 4'400'000'000},
        {"1500000", 1'500'000},        {"2.5M", 2'500'000},      {"DVD5", kDiscSizes[0].bytes},
        {"dvd9", kDiscSizes[1].bytes}, {"", std::nullopt},       {"G", std::nullopt},
        {"4.3T", std::nullopt},        {"-1G", std::nullopt},    {"0M", std::nullopt},
        {"4.3.1G", std::nullopt},      {"dvd10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(disc_size_from_text(c.text), c.bytes) << c.text;
    EXPECT_LT(kDiscSizes[0].bytes, 4'700'372'992);
    EXPECT_LT(kDiscSizes[1].bytes, 8'543'666'176);
}

TEST(DiscFit, BitrateLeavesRoomForTheAudioAndThePacking) {
    // 90 minutes at 25 fps on a single-layer disc with 448 kbit/s of audio.
    const int frames = 90 * 60 * 25;
    const std::int64_t rate = fit_bitrate(kDiscSizes[0].bytes, 448, frames, 25.0);
    const double seconds = 90 * 60;
    const double used = (rate + 448'000.0) * seconds / 8 * (1 + kMuxOverhead);
    EXPECT_LE(used, static_cast<double>(kDiscSizes[0].bytes));
    EXPECT_GE(used, 0.97 * static_cast<double>(kDiscSizes[0].bytes));
    EXPECT_EQ(rate % 1000, 0);
    // More audio, less video; audio that fills the size leaves nothing.
    EXPECT_LT(fit_bitrate(kDiscSizes[0].bytes, 1536, frames, 25.0), rate);
    EXPECT_LE(fit_bitrate(1'000'000, 100'000, frames, 25.0), 0);
    EXPECT_LE(fit_bitrate(kDiscSizes[0].bytes, 0, 0, 25.0), 0);
}

}  // namespace
}  // namespace vomex

// The status lines of a long open: none in its first second, then at most
// one a second, with the range's frame count when the open stops there.
#include "config/open_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vomex {
namespace {

class Lines final : public SetupReport {
  public:
    void settings_in_effect(const EncoderSettings&) override {}
    void preview_requested() override {}
    void status_message(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST(OpenProgress, OneLineASecondAfterTheFirstSecond) {
    Lines report;
    double now = 100.0;
    OpenProgress progress(report, 0, [&] { return now; });
    // Pictures every quarter of a second.
    for (int picture = 1; picture <= 12; ++picture) {
        now += 0.25;
        progress.pictures_read(picture);
    }
    EXPECT_EQ(report.lines, (std::vector<std::string>{" reading the input: 4 frames",
                                                      " reading the input: 8 frames",
                                                      " reading the input: 12 frames"}));
}

TEST(OpenProgress, AReadUpToARangeEndCountsTowardsIt) {
    Lines report;
    double now = 0.0;
    OpenProgress progress(report, 3001, [&] { return now; });
    progress.pictures_read(1);
    EXPECT_TRUE(report.lines.empty());
    now = 1.5;
    progress.pictures_read(1200);
    now = 3.0;
    progress.pictures_read(3003);  // a few pictures beyond the last frame
    EXPECT_EQ(report.lines, (std::vector<std::string>{" reading the input: 1200 of 3001 frames",
                                                      " reading the input: 3001 of 3001 frames"}));
}

}  // namespace
}  // namespace vomex

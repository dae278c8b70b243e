// The plain view prints a progress line at the first report of each new tenth
// of the pass, whatever the reports in between; a new pass starts counting
// again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/plain_status_view.h"
#include "harness.h"

namespace vomex {
namespace {

// The percentages of the progress lines printed to `f`.
std::vector<int> progress_lines(std::FILE* f) {
    std::rewind(f);
    std::vector<int> percents;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        int percent = 0;
        if (std::sscanf(line, "progress %d%%", &percent) == 1) percents.push_back(percent);
    }
    return percents;
}

// The first report of each tenth not reached before, in order.
std::vector<int> first_of_each_tenth(const std::vector<int>& reports) {
    std::vector<int> shown;
    int tenth = -1;
    for (int p : reports) {
        if (p / 10 > tenth) {
            tenth = p / 10;
            shown.push_back(p);
        }
    }
    return shown;
}

TEST(ProgressSteps, OneLineAtTheFirstReportOfEachNewTenth) {
    const std::vector<std::vector<int>> passes = {
        {0, 0, 3, 9, 10, 10, 11, 19, 20, 35, 35, 61, 99, 100, 100},
        {5, 5, 4, 15, 12, 25, 100},  // reports that go back print nothing
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 30, 40, 50, 60, 70, 80, 90, 100},
    };
    for (const std::vector<int>& reports : passes) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        testing::WorkerHarness h;
        PlainStatusView v(f);
        h.window.attach_view(&v);
        // Two passes with the same reports: the second prints them again.
        for (const PassKind pass : {PassKind::first_of_two, PassKind::second_of_two}) {
            h.report.pass_started(pass, 1000);
            for (int percent : reports) {
                GroupReport g;
                g.pictures_coded = percent * 10;
                g.percent = percent;
                h.report.group_finished(g);
            }
        }
        h.window.attach_view(nullptr);
        std::vector<int> expected = first_of_each_tenth(reports);
        const std::vector<int> once = expected;
        expected.insert(expected.end(), once.begin(), once.end());
        EXPECT_EQ(progress_lines(f), expected);
        std::fclose(f);
    }
}

}  // namespace
}  // namespace vomex

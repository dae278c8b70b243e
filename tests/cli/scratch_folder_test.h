// An end-to-end test in a scratch folder of its own, removed afterwards,
// with ffmpeg to make its sources there.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace vomex::testing {

template <class Base = ::testing::Test>
class ScratchFolderTest : public Base {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_cli_XXXXXX";
        dir = ::mkdtemp(name);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // ffmpeg run quietly in the folder; its failure is the test's.
    bool ffmpeg(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-v", "error", "-nostdin", "-y"};
        all.insert(all.end(), args.begin(), args.end());
        const auto run = run_program("/usr/bin/ffmpeg", all, dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.exit_code == 0;
    }

    std::string dir;
};

}  // namespace vomex::testing

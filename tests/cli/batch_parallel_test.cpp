// A collection encoded as a batch through GNU parallel, four jobs at once: each
// stream is the one the same job gives alone, byte for byte, and decodes
// cleanly; the jobs share no file and leave nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "clip_generator.h"
#include "run_program.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

using testing::run_program;

constexpr int kTitles = 4;

bool parallel_available(const std::string& dir) {
    return run_program("/usr/bin/env", {"parallel", "--will-cite", "--version"}, dir).exit_code ==
           0;
}

// The exit values of the job log's lines ("Seq Host Starttime JobRuntime Send
// Receive Exitval Signal Command"), in the order they were written.
std::vector<int> logged_exit_values(const std::string& job_log) {
    std::vector<int> values;
    std::istringstream lines(job_log);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 7; ++i) fields >> field;
        values.push_back(std::stoi(field));
    }
    return values;
}

TEST(BatchEncoding, FourJobsAtOnceThroughGnuParallel) {
    char name[] = "/tmp/vomex_batch_XXXXXX";
    const std::string dir = mkdtemp(name);
    if (!parallel_available(dir)) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "GNU parallel is not installed";
    }
    std::vector<clipgen::ClipRecipe> recipes;
    std::vector<std::string> titles;
    for (int t = 0; t < kTitles; ++t) {
        clipgen::ClipRecipe recipe;
        recipe.width = 176;
        recipe.height = 144;
        recipe.frames = 36 + 4 * t;
        recipe.seed = static_cast<std::uint32_t>(7 + t);
        recipe.pan_x_half = 1 + 2 * t;
        if (t == 1) recipe.cuts = {17};
        titles.push_back("title" + std::to_string(t + 1));
        ASSERT_TRUE(clipgen::write_y4m(dir + "/" + titles.back() + ".y4m", recipe));
        recipes.push_back(recipe);
    }
    // Two-pass jobs, so that each keeps a statistics file while the others run.
    const std::vector<std::string> settings = {"-b", "900", "-maxbitrate", "2500", "-threads", "2"};

    std::vector<std::string> batch = {
        "parallel",   "--will-cite", "-j",       std::to_string(kTitles),
        "--halt",     "now,fail=1",  "--joblog", "jobs.log",
        VOMEX_BINARY, "-i",          "{}",       "-o",
        "{.}.m2v",    "-log",        "{.}.log"};
    batch.insert(batch.end(), settings.begin(), settings.end());
    batch.push_back(":::");
    for (const std::string& title : titles) batch.push_back(title + ".y4m");
    const auto run = run_program("/usr/bin/env", batch, dir);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(logged_exit_values(testing::read_text(dir + "/jobs.log")),
              std::vector<int>(kTitles, 0));

    for (int t = 0; t < kTitles; ++t) {
        SCOPED_TRACE(titles[t]);
        std::vector<std::string> alone = {"-i", titles[t] + ".y4m", "-o", titles[t] + "-alone.m2v"};
        alone.insert(alone.end(), settings.begin(), settings.end());
        const auto single = run_program(VOMEX_BINARY, alone, dir);
        ASSERT_EQ(single.exit_code, 0) << single.err;
        const auto stream = testing::read_file_bytes(dir + "/" + titles[t] + ".m2v");
        EXPECT_EQ(stream, testing::read_file_bytes(dir + "/" + titles[t] + "-alone.m2v"));

        const auto av = testing::decode_with_libavcodec(stream);
        const auto m2 = testing::decode_with_libmpeg2(stream);
        EXPECT_TRUE(av.ok) << av.error;
        EXPECT_TRUE(m2.ok) << m2.error;
        const std::size_t frames = static_cast<std::size_t>(recipes[t].frames);
        ASSERT_EQ(av.pictures.size(), frames);
        ASSERT_EQ(m2.pictures.size(), frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const clipgen::Frame source = clipgen::make_frame(recipes[t], static_cast<int>(i));
            EXPECT_GE(testing::plane_psnr(av.pictures[i].y, source.y), 30.0) << i;
            EXPECT_GE(testing::plane_psnr(av.pictures[i].y, m2.pictures[i].y), 48.0) << i;
        }
        const std::string log = testing::read_text(dir + "/" + titles[t] + ".log");
        EXPECT_NE(log.find("nr. of frames:"), std::string::npos) << log;
    }
    // Nothing staged or private is left: only the clips, streams, logs and
    // the job log (run_program's .stdout and .stderr aside).
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string file = entry.path().filename().string();
        if (file == ".stdout" || file == ".stderr" || file == "jobs.log") continue;
        const std::string ext = entry.path().extension().string();
        EXPECT_TRUE(ext == ".y4m" || ext == ".m2v" || ext == ".log") << file;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vomex

// What a user types: -cq as the INI key *CQ, -v, the INI file's misspelt keys
// and the example INI files the README uses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "clip_generator.h"
#include "dsp/cpu_features.h"
#include "run_program.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

using testing::run_program;

class TypingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_typing_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name) << text;
    }

    // A clip of `frames` pictures as in.y4m.
    clipgen::ClipRecipe clip(int width, int height, int frames) {
        clipgen::ClipRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.frames = frames;
        EXPECT_TRUE(clipgen::write_y4m(dir + "/in.y4m", recipe));
        return recipe;
    }

    // Encodes in.y4m into `output` with the arguments; the stream must
    // decode with both decoders, every picture close to the source.
    std::vector<std::uint8_t> encode(const clipgen::ClipRecipe& recipe, const std::string& output,
                                     std::vector<std::string> args) {
        args.insert(args.begin(), {"-i", "in.y4m", "-o", output});
        const auto run = run_program(VOMEX_BINARY, args, dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // The DVD guard's warnings about these small non-DVD clips aside.
        std::string err = run.err;
        for (std::size_t at; (at = err.find(" warning, DVD-Video: ")) != std::string::npos;) {
            err.erase(at, err.find('\n', at) + 1 - at);
        }
        EXPECT_EQ(err.find("warning"), std::string::npos) << run.err;
        const auto stream = testing::read_file_bytes(dir + "/" + output);
        const auto av = testing::decode_with_libavcodec(stream);
        const auto m2 = testing::decode_with_libmpeg2(stream);
        EXPECT_TRUE(av.ok) << av.error;
        EXPECT_TRUE(m2.ok) << m2.error;
        EXPECT_EQ(av.pictures.size(), static_cast<std::size_t>(recipe.frames));
        EXPECT_EQ(m2.pictures.size(), static_cast<std::size_t>(recipe.frames));
        for (std::size_t i = 0; i < av.pictures.size() && i < m2.pictures.size(); ++i) {
            const clipgen::Frame source = clipgen::make_frame(recipe, static_cast<int>(i));
            EXPECT_GE(testing::plane_psnr(av.pictures[i].y, source.y), 30.0) << i;
            EXPECT_GE(testing::plane_psnr(av.pictures[i].y, m2.pictures[i].y), 48.0) << i;
        }
        return stream;
    }

    std::string dir;
};

// The option and the key give the same stream, also for a job short enough
// to fall back to one pass at a fixed quantizer.
TEST_F(TypingTest, ConstantQuantizerOptionEqualsTheIniKey) {
    for (const int frames : {30, 3}) {
        SCOPED_TRACE(frames);
        const clipgen::ClipRecipe recipe = clip(176, 144, frames);
        write("cq.ini", "*CQ 6.5\n");
        const auto from_key = encode(recipe, "key.m2v", {"-ini", "cq.ini"});
        const auto from_option = encode(recipe, "option.m2v", {"-cq", "6.5"});
        EXPECT_EQ(from_option, from_key);
        // A different quantizer gives a different stream: the option acts.
        EXPECT_NE(encode(recipe, "finer.m2v", {"-cq", "3"}), from_key);
        const auto log_run = run_program(
            VOMEX_BINARY, {"-i", "in.y4m", "-o", "log.m2v", "-cq", "6.5", "-log", "cq.log"}, dir);
        ASSERT_EQ(log_run.exit_code, 0) << log_run.err;
        const std::string log = testing::read_text(dir + "/cq.log");
        EXPECT_NE(log.find("(Constant Quant)"), std::string::npos) << log;
        EXPECT_NE(log.find("constant Q:              6.500"), std::string::npos) << log;
    }
}

TEST_F(TypingTest, VersionOptions) {
    for (const char* option : {"-v", "-version", "--version"}) {
        SCOPED_TRACE(option);
        const auto run = run_program(VOMEX_BINARY, {option}, dir);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, "Vomex 0.17.0.0\n");
        EXPECT_EQ(run.err, "");
    }
}

// A misspelt key is named with its line on stderr (plain mode), and the job
// runs without it.
TEST_F(TypingTest, MisspeltIniKeysAreWarnedAboutOnStandardError) {
    const clipgen::ClipRecipe recipe = clip(176, 144, 6);
    write("job.ini", "; my settings\n*CQ 4\n*BITRAT 6000\nMAXBITRATE=9000\n");
    const auto run =
        run_program(VOMEX_BINARY, {"-i", "in.y4m", "-o", "out.m2v", "-ini", "job.ini"}, dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const char* warning :
         {" warning, line 3: *BITRAT is no INI key (did you mean *BITRATE?), the line is "
          "ignored\n",
          " warning, line 4: MAXBITRATE= is no INI key (did you mean *MAXBITRATE?), the line is "
          "ignored\n"}) {
        EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
    }
    EXPECT_EQ(
        testing::decode_with_libavcodec(testing::read_file_bytes(dir + "/out.m2v")).pictures.size(),
        static_cast<std::size_t>(recipe.frames));
}

// The INI files the README points to parse without a warning and run.
TEST_F(TypingTest, ExampleIniFilesRun) {
    const std::string examples = VOMEX_EXAMPLES_DIR;
    const clipgen::ClipRecipe small = clip(176, 144, 20);
    encode(small, "cq.m2v", {"-ini", examples + "/cq.ini"});
    // A 16:9 PAL picture, which *DVD PAL codes as it is.
    clipgen::ClipRecipe pal;
    pal.width = 720;
    pal.height = 576;
    pal.frames = 8;
    pal.sample_aspect = "64:45";
    ASSERT_TRUE(clipgen::write_y4m(dir + "/in.y4m", pal));
    encode(pal, "pal.m2v", {"-ini", examples + "/dvd-pal.ini", "-b", "6M", "-log", "pal.log"});
    const std::string log = testing::read_text(dir + "/pal.log");
    for (const char* line :
         {"max. bitrate Kb/s:        9800", "goplen,B-pic:               15       2",
          "aspect ratio:         16:9 (from the source)",
          "target:               DVD PAL, 720x576 16:9 from 720x576 (not scaled), progressive"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

// The log's CPU line names the kernel set that runs: the newest the processor
// has, or the newest a *CPU level leaves.
TEST_F(TypingTest, LogNamesTheKernelsThatRun) {
    clip(64, 48, 4);
    const std::string detected(cpu_log_name(detect_cpu_features()));
    const std::string sse2(cpu_log_name(detect_cpu_features() & kAllowSse2));
    for (const auto& [ini, name] :
         {std::pair<std::string, std::string>{"*CQ 4\n", detected}, {"*CQ 4\n*CPU SSE2\n", sse2}}) {
        SCOPED_TRACE(ini);
        write("cpu.ini", ini);
        std::filesystem::remove(dir + "/cpu.log");
        const auto run =
            run_program(VOMEX_BINARY,
                        {"-i", "in.y4m", "-o", "o.m2v", "-ini", "cpu.ini", "-log", "cpu.log"}, dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::string log = testing::read_text(dir + "/cpu.log");
        EXPECT_NE(log.find("\nCPU:                  " + name + "\n"), std::string::npos) << log;
    }
    if (detect_cpu_features().has(CpuFeature::avx2)) {
        EXPECT_EQ(detected, "AVX2");
    }
}

}  // namespace
}  // namespace vomex

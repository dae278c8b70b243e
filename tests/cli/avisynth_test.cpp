// .avs jobs through the program, with the AviSynth stand-in found by the
// normal library search (LD_LIBRARY_PATH): every mode decodes cleanly, a failed
// re-import ends the job with status 2, frame errors reach the window and the
// log, and the stand-in's counts at unload show every reference released.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "avisynth_standin/standin_counts.h"
#include "avisynth_standin/standin_frames.h"
#include "run_program.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;
using testing::run_program;

constexpr const char* kAllReleased = "environments=0 clip_references=0 frames=0 ";

std::vector<std::uint8_t> standin_plane(int plane, int width, int height, int n) {
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) samples.push_back(standin::sample(plane, x, y, n));
    }
    return samples;
}

// True when this machine has AviSynth+ in its normal library search, which
// the program would find whatever folder the test names.
bool real_library_installed() {
    for (const char* suffix : {"", ".12", ".11", ".10", ".9", ".8", ".7"}) {
        void* library = ::dlopen((std::string("libavisynth.so") + suffix).c_str(), RTLD_LAZY);
        if (library != nullptr) {
            ::dlclose(library);
            return true;
        }
    }
    return false;
}

class AvisynthJob : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_avs_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name) << text;
    }

    // Runs the program with the stand-in's folder as the library search path.
    testing::ProgramResult vomex(
        const std::vector<std::string>& args,
        const std::string& library_folder = fs::path(VOMEX_AVS_STANDIN).parent_path().string()) {
        return run_program(VOMEX_BINARY, args, dir, "/dev/null",
                           {"LD_LIBRARY_PATH=" + library_folder,
                            std::string(standin::kReportVariable) + "=" + dir + "/counts"});
    }

    // The stand-in's counts, one line per unload.
    std::string counts() { return testing::read_text(dir + "/counts"); }

    std::string dir;
};

TEST_F(AvisynthJob, EveryModeDecodesCleanly) {
    constexpr int kWidth = 176, kHeight = 144, kFrames = 24;
    write("clip.avs", "size 176 144\nframes 24\nrate 25 1\npitch_padding 48\n");
    struct Mode {
        const char* name;
        const char* ini;
        int imports;  // the setup's, then one before each pass
    };
    const Mode modes[] = {
        {"constant quantizer", "*CQ 4\n", 2},
        {"constant quantizer, maximum bitrate", "*CQ_MAXBITRATE 4\n*MAXBITRATE 8000\n", 2},
        {"two passes", "*BITRATE 2500\n*MAXBITRATE 8000\n", 3},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        write("job.ini", mode.ini);
        fs::remove(dir + "/counts");
        const auto run = vomex({"-i", "clip.avs", "-o", "out.m2v", "-ini", "job.ini"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(counts().find(kAllReleased), std::string::npos) << counts();
        EXPECT_NE(counts().find("bad_releases=0"), std::string::npos) << counts();
        EXPECT_NE(counts().find("imports=" + std::to_string(mode.imports)), std::string::npos)
            << counts();

        const auto stream = testing::read_file_bytes(dir + "/out.m2v");
        const auto av = testing::decode_with_libavcodec(stream);
        const auto m2 = testing::decode_with_libmpeg2(stream);
        EXPECT_TRUE(av.ok) << av.error;
        EXPECT_TRUE(m2.ok) << m2.error;
        ASSERT_EQ(av.pictures.size(), static_cast<std::size_t>(kFrames));
        ASSERT_EQ(m2.pictures.size(), static_cast<std::size_t>(kFrames));
        for (int n = 0; n < kFrames; ++n) {
            const auto& picture = av.pictures[n];
            EXPECT_GE(testing::plane_psnr(picture.y, standin_plane(0, kWidth, kHeight, n)), 33.0)
                << n;
            EXPECT_GE(testing::plane_psnr(picture.u, standin_plane(1, kWidth / 2, kHeight / 2, n)),
                      33.0)
                << n;
            EXPECT_GE(testing::plane_psnr(picture.v, standin_plane(2, kWidth / 2, kHeight / 2, n)),
                      33.0)
                << n;
            // The two decoders differ only by their inverse DCTs.
            EXPECT_GE(testing::plane_psnr(picture.y, m2.pictures[n].y), 48.0) << n;
        }
    }
}

TEST_F(AvisynthJob, FailedReimportEndsTheJobWithStatusTwo) {
    struct Case {
        const char* name;
        const char* ini;
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"before pass 1", "*CQ 4\n", "fail_import_from 2\n", "invoke, pass 1"},
        {"before pass 2", "*BITRATE 2500\n*MAXBITRATE 8000\n", "fail_import_from 3\n",
         "invoke, pass 2"},
        {"another picture size", "*CQ 4\n", "size_from_import 2 352 288\n", "invoke, pass 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("job.ini", c.ini);
        write("clip.avs", std::string("size 176 144\nframes 12\n") + c.script);
        fs::remove(dir + "/counts");
        const auto run = vomex({"-i", "clip.avs", "-o", "out.m2v", "-ini", "job.ini"});
        EXPECT_EQ(run.exit_code, 2) << run.err;
        EXPECT_NE(run.err.find(std::string("ERROR, ") + c.message), std::string::npos) << run.err;
        EXPECT_NE(counts().find(kAllReleased), std::string::npos) << counts();
    }
}

TEST_F(AvisynthJob, FrameErrorsShowInTheWindowAndTheLog) {
    write("job.ini", "*BITRATE 2500\n*MAXBITRATE 8000\n");
    write("clip.avs", "size 176 144\nframes 12\nfailing_frames 5\n");
    const auto run =
        vomex({"-i", "clip.avs", "-o", "out.m2v", "-ini", "job.ini", "-log", "job.log"});
    EXPECT_NE(run.err.find(" pass 1, Avisynth error in frame       5"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" pass 2, Avisynth error in frame       5"), std::string::npos)
        << run.err;
    const std::string log = testing::read_text(dir + "/job.log");
    EXPECT_NE(log.find("\n pass 1, Avisynth error in frame           5\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\n pass 2, Avisynth error in frame           5\n"), std::string::npos)
        << log;
    EXPECT_NE(counts().find(kAllReleased), std::string::npos) << counts();
}

TEST_F(AvisynthJob, SetupFailuresAndTheLibraryNames) {
    write("job.ini", "*CQ 4\n");
    const std::string empty = dir + "/no-library";
    const std::string versioned = dir + "/versioned";
    fs::create_directory(empty);
    fs::create_directory(versioned);
    fs::copy_file(VOMEX_AVS_STANDIN, versioned + "/libavisynth.so.10");
    struct Case {
        const char* name;
        const char* script;
        std::string library_folder;
        int exit_code;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"found by a versioned name", "frames 4\n", versioned, 0, {"encoding finished"}},
        {"script error",
         "error Script error: syntax error\\n(clip.avs, line 3, column 7)\n",
         "",
         1,
         {"ERROR, can't process AVS file, wait for Avisynth error message",
          "ERROR, Script error: syntax error\n(clip.avs, line 3, column 7)"}},
        {"RGB", "pixel_type rgb32\n", "", 1, {"wrong color space, add ConvertToYV12() to script"}},
        {"audio only", "audio_only\n", "", 1, {"ERROR, can't load movie"}},
        {"no library", "frames 4\n", empty, 1, {"ERROR, can't find libavisynth.so"}},
        {"an entry point missing",
         "frames 4\n",
         fs::path(VOMEX_AVS_STANDIN_WITHOUT_INVOKE).parent_path().string(),
         1,
         {"ERROR, can't load Avisynth CreateScriptEnvironment"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.library_folder == empty && real_library_installed()) continue;
        write("clip.avs", c.script);
        const auto run =
            c.library_folder.empty()
                ? vomex({"-i", "clip.avs", "-o", "out.m2v", "-ini", "job.ini"})
                : vomex({"-i", "clip.avs", "-o", "out.m2v", "-ini", "job.ini"}, c.library_folder);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        for (const std::string& message : c.messages) {
            EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err;
        }
    }
}

}  // namespace
}  // namespace vomex

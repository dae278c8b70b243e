// The AviSynth adapter against the stand-in library, loaded through the
// adapter's own dlopen: every status, the copied planes, re-imports and the
// release of every clip and frame reference.
#include "input/avisynth_source.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "avisynth_standin/standin_frames.h"
#include "avisynth_standin/standin_library.h"
#include "config/temp_dir.h"

namespace vomex {
namespace {

using standin::StandinLibrary;

// A library that loads and looks up as the system does but reports that it
// could not be unloaded.
class UnloadFailsLoader final : public LibraryLoader {
  public:
    void* load(const char* name) const override { return system_library_loader().load(name); }
    void* symbol(void* library, const char* name) const override {
        return system_library_loader().symbol(library, name);
    }
    bool unload(void* library) const override {
        system_library_loader().unload(library);
        return false;
    }
};

// Sets the stand-in's environment mode for one scope.
class EnvironmentMode {
  public:
    explicit EnvironmentMode(const char* mode) {
        if (mode != nullptr) ::setenv(standin::kEnvironmentVariable, mode, 1);
    }
    ~EnvironmentMode() { ::unsetenv(standin::kEnvironmentVariable); }
};

// Exactly-sized destination planes (under AddressSanitizer a write past any
// of them fails the test).
struct Planes {
    Planes(int width, int height)
        : y(static_cast<std::size_t>(width) * height, 0x11),
          u(static_cast<std::size_t>(width / 2) * (height / 2), 0x22),
          v(u.size(), 0x33) {}
    std::vector<std::uint8_t> y, u, v;
};

std::vector<std::uint8_t> expected_plane(int plane, int width, int height, int n) {
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) samples.push_back(standin::sample(plane, x, y, n));
    }
    return samples;
}

class AvisynthAdapter : public ::testing::Test {
  protected:
    std::string script(const std::string& text, const std::string& name = "clip.avs") {
        return dir_.write(name, text);
    }

    StandinLibrary library_{VOMEX_AVS_STANDIN};
    testing_support::TempDir dir_;
};

TEST_F(AvisynthAdapter, StatusesOfLoadAndOpen) {
    const std::string long_error(200, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> libraries;
        const char* environment;  // the stand-in's environment mode
        std::string script;
        int load_status;
        int open_status;
        std::string error_text;
    };
    const std::vector<Case> cases = {
        {"no library", {"/nonexistent/libavisynth.so"}, nullptr, "", 1, 1, ""},
        {"entry point missing", {VOMEX_AVS_STANDIN_WITHOUT_INVOKE}, nullptr, "", 2, 1, ""},
        {"no environment", {VOMEX_AVS_STANDIN}, "refuse", "", 2, 1, ""},
        {"environment with an error", {VOMEX_AVS_STANDIN}, "error", "", 2, 1, ""},
        {"the first name that loads",
         {"libvomex-none.so", VOMEX_AVS_STANDIN},
         nullptr,
         "",
         0,
         0,
         ""},
        {"I420", {VOMEX_AVS_STANDIN}, nullptr, "pixel_type i420\n", 0, 0, ""},
        {"script error with its line",
         {VOMEX_AVS_STANDIN},
         nullptr,
         "size 176 144\nerror Script error: syntax error\\n(clip.avs, line 3, column 7)\n",
         0,
         3,
         "Script error: syntax error\n(clip.avs, line 3, column 7)"},
        {"error text cut at 128",
         {VOMEX_AVS_STANDIN},
         nullptr,
         "error " + long_error + "\n",
         0,
         3,
         long_error.substr(0, 128)},
        {"audio only", {VOMEX_AVS_STANDIN}, nullptr, "audio_only\n", 0, 4, ""},
        {"not a clip", {VOMEX_AVS_STANDIN}, nullptr, "not_a_clip\n", 0, 4, ""},
        {"RGB32", {VOMEX_AVS_STANDIN}, nullptr, "pixel_type rgb32\n", 0, 5, ""},
        {"RGB24", {VOMEX_AVS_STANDIN}, nullptr, "pixel_type rgb24\n", 0, 5, ""},
        {"Y8", {VOMEX_AVS_STANDIN}, nullptr, "pixel_type y8\n", 0, 5, ""},
        // These carry every YV12 bit; their sub-sampling or sample size differs.
        {"YV16", {VOMEX_AVS_STANDIN}, nullptr, "pixel_type yv16\n", 0, 5, ""},
        {"YV24", {VOMEX_AVS_STANDIN}, nullptr, "pixel_type yv24\n", 0, 5, ""},
        {"4:2:0 of 10 bits", {VOMEX_AVS_STANDIN}, nullptr, "pixel_type yuv420p10\n", 0, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = script(c.script);
        {
            const EnvironmentMode mode(c.environment);
            AvisynthSource source(c.libraries);
            EXPECT_EQ(source.open(path), kStatusAvisynthNotFound);  // not loaded yet
            ASSERT_EQ(source.load(), c.load_status);
            EXPECT_EQ(source.open(path), c.open_status);
            EXPECT_EQ(source.error_text(), c.error_text);
            EXPECT_EQ(source.release(), kStatusOk);
        }
        library_.expect_all_released();
    }
    EXPECT_EQ(library_.counts().last_version, 6);
}

TEST_F(AvisynthAdapter, MissingScriptIsTheHostsError) {
    AvisynthSource source({VOMEX_AVS_STANDIN});
    ASSERT_EQ(source.load(), kStatusOk);
    EXPECT_EQ(source.open(dir_.path("none.avs")), kStatusAvisynthScriptError);
    EXPECT_NE(source.error_text().find("none.avs"), std::string_view::npos);
}

TEST_F(AvisynthAdapter, OpenReportsTheClip) {
    AvisynthSource source({VOMEX_AVS_STANDIN});
    ASSERT_EQ(source.load(), kStatusOk);
    ASSERT_EQ(source.open(script("size 352 288\nframes 77\nrate 30000 1001\n")), kStatusOk);
    const SourceInfo& info = source.info();
    EXPECT_EQ(info.width, 352);
    EXPECT_EQ(info.height, 288);
    EXPECT_EQ(info.source_frame_count, 77);
    EXPECT_TRUE(info.frame_count_known);
    EXPECT_EQ(info.frame_rate_num, 30000);
    EXPECT_EQ(info.frame_rate_den, 1001);
    EXPECT_EQ(static_cast<std::uint32_t>(info.format_word), 0xA0000008u);
    EXPECT_EQ(library_.counts().clip_references, 1);  // the one clip held
    EXPECT_EQ(library_.counts().environments, 1);
}

TEST_F(AvisynthAdapter, CopiedPlanesEqualTheGeneratedFrames) {
    struct Case {
        const char* name;
        const char* layout;
    };
    const Case cases[] = {
        {"pitch equal to the width", ""},
        {"pitch larger than the width (a cropped clip)", "pitch_padding 40\n"},
        {"rows stored bottom up", "pitch_padding 8\nbottom_up\n"},
        {"I420", "pixel_type i420\npitch_padding 24\n"},
        {"frames larger than the clip", "frame_size 240 96\n"},
    };
    constexpr int kWidth = 208, kHeight = 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            AvisynthSource source({VOMEX_AVS_STANDIN});
            ASSERT_EQ(source.load(), kStatusOk);
            ASSERT_EQ(source.open(script(std::string("size 208 80\nframes 9\n") + c.layout)),
                      kStatusOk);
            const int delivered = library_.counts().frames_delivered;
            for (const int n : {0, 5, 5, 8}) {
                Planes planes(kWidth, kHeight);
                ASSERT_EQ(source.get_frame(n, planes.y.data(), planes.u.data(), planes.v.data()),
                          kStatusOk);
                EXPECT_EQ(planes.y, expected_plane(0, kWidth, kHeight, n)) << n;
                EXPECT_EQ(planes.u, expected_plane(1, kWidth / 2, kHeight / 2, n)) << n;
                EXPECT_EQ(planes.v, expected_plane(2, kWidth / 2, kHeight / 2, n)) << n;
                EXPECT_EQ(library_.counts().frames, 0);
            }
            EXPECT_EQ(library_.counts().frames_delivered, delivered + 4);
        }
        library_.expect_all_released();
    }
}

TEST_F(AvisynthAdapter, FramesTheHostCannotDeliver) {
    constexpr int kWidth = 176, kHeight = 144;
    struct Case {
        const char* name;
        const char* layout;
        int status;       // of frame 3
        int next_status;  // of frame 4
    };
    const Case cases[] = {
        {"the host fails", "failing_frames 3\n", kStatusAvisynthFrameError, kStatusOk},
        {"narrower frames", "frame_size 160 144\n", kStatusAvisynthFrameError,
         kStatusAvisynthFrameError},
        {"shorter frames", "frame_size 176 128\n", kStatusAvisynthFrameError,
         kStatusAvisynthFrameError},
        {"no chroma planes", "no_chroma\n", kStatusOk, kStatusOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            AvisynthSource source({VOMEX_AVS_STANDIN});
            ASSERT_EQ(source.load(), kStatusOk);
            Planes planes(kWidth, kHeight);
            // Before any clip is open there is nothing to deliver.
            EXPECT_EQ(source.get_frame(3, planes.y.data(), planes.u.data(), planes.v.data()),
                      kStatusAvisynthFrameError);
            ASSERT_EQ(source.open(script(std::string("size 176 144\n") + c.layout)), kStatusOk);
            EXPECT_EQ(source.get_frame(3, planes.y.data(), planes.u.data(), planes.v.data()),
                      c.status);
            // Nothing reaches the chroma destinations.
            EXPECT_EQ(planes.u, Planes(kWidth, kHeight).u);
            EXPECT_EQ(planes.v, Planes(kWidth, kHeight).v);
            EXPECT_EQ(library_.counts().frames, 0);
            EXPECT_EQ(source.get_frame(4, planes.y.data(), planes.u.data(), planes.v.data()),
                      c.next_status);
        }
        library_.expect_all_released();
    }
}

TEST_F(AvisynthAdapter, ReopenImportsTheEditedScriptAndReplacesTheClip) {
    const std::string path = script("size 176 144\n");
    AvisynthSource source({VOMEX_AVS_STANDIN});
    ASSERT_EQ(source.load(), kStatusOk);
    ASSERT_EQ(source.open(path), kStatusOk);
    const int imports = library_.counts().imports;

    script("size 352 288\nframes 3\n");  // the user edits the script
    ASSERT_EQ(source.reopen(path), kStatusOk);
    EXPECT_EQ(library_.counts().imports, imports + 1);
    EXPECT_EQ(source.info().width, 352);
    EXPECT_EQ(source.info().height, 288);
    EXPECT_EQ(library_.counts().clip_references, 1);
    Planes planes(352, 288);
    ASSERT_EQ(source.get_frame(2, planes.y.data(), planes.u.data(), planes.v.data()), kStatusOk);
    EXPECT_EQ(planes.y, expected_plane(0, 352, 288, 2));

    script("error Script error: unexpected end of script\n");
    EXPECT_EQ(source.reopen(path), kStatusAvisynthScriptError);
    EXPECT_EQ(source.error_text(), "Script error: unexpected end of script");
    EXPECT_EQ(library_.counts().clip_references, 0);  // the old clip went with the import
    EXPECT_EQ(source.get_frame(2, planes.y.data(), planes.u.data(), planes.v.data()),
              kStatusAvisynthFrameError);

    script("size 176 144\n");
    EXPECT_EQ(source.reopen(path), kStatusOk);
    EXPECT_EQ(source.error_text(), "");
    EXPECT_EQ(source.release(), kStatusOk);
    EXPECT_EQ(source.release(), kStatusOk);  // nothing left to release
    library_.expect_all_released();
}

TEST_F(AvisynthAdapter, ReleaseReportsALibraryThatStaysLoaded) {
    const UnloadFailsLoader loader;
    AvisynthSource source({VOMEX_AVS_STANDIN}, loader);
    ASSERT_EQ(source.load(), kStatusOk);
    ASSERT_EQ(source.open(script("size 176 144\n")), kStatusOk);
    EXPECT_EQ(source.release(), kStatusAvisynthUnload);
    library_.expect_all_released();
}

}  // namespace
}  // namespace vomex

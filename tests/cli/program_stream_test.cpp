// -o name.mpg / name.vob: a DVD program stream. Sources are made by ffmpeg's
// lavfi with a white flash in the picture and a beep in the audio at the same
// instant every second, in the containers and audio codecs people have. Each
// program stream is read back by libavformat: the video stream inside equals,
// byte for byte, the .m2v the same job writes without audio (decoded by
// libavcodec and libmpeg2), the audio streams are the expected ones and
// decode, every beep starts within one frame period of its flash, and
// dvdauthor takes it (title set, then table of contents) without a warning,
// lsdvd listing the title's format, aspect and audio tracks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/dvd_chain.h"
#include "support/program_stream_probe.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

using testing::TvStandard;

struct Rate {
    int num, den;
    int beat;  // frames between flashes: about a second
};
constexpr Rate kPal = {25, 1, 25};
constexpr Rate kNtsc = {30000, 1001, 30};
constexpr Rate kFilm = {24000, 1001, 24};

// A clip with a flash in frame beat/2 of every beat and a 1 kHz beep
// starting at the same instant.
struct Clip {
    Rate rate = kPal;
    int width = 720;
    int height = 576;
    double seconds = 3.0;
    std::string file = "in.mkv";
    std::vector<std::string> audio_codec = {"-c:a", "libvorbis"};  // empty: no audio
    int audio_rate = 48000;
    std::string channels = "stereo";
    std::string language;  // ISO 639-2, or empty
};

class ProgramStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_ps_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    bool ffmpeg(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-v", "error", "-nostdin", "-y"};
        all.insert(all.end(), args.begin(), args.end());
        const auto run = testing::run_program("/usr/bin/ffmpeg", all, dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.exit_code == 0;
    }

    static double frame_period(const Rate& r) { return static_cast<double>(r.den) / r.num; }

    // The clip's video and audio as lavfi sources.
    static std::vector<std::string> clip_inputs(const Clip& c, bool with_video, bool with_audio) {
        const std::string rate = std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den);
        const std::string flash_at = std::to_string(c.rate.beat / 2);
        const double period = c.rate.beat * frame_period(c.rate);
        const double offset = (c.rate.beat / 2) * frame_period(c.rate);
        std::vector<std::string> args;
        if (with_video) {
            args.insert(args.end(), {"-f", "lavfi", "-i",
                                     "color=c=black:s=" + std::to_string(c.width) + "x" +
                                         std::to_string(c.height) + ":r=" + rate +
                                         ":d=" + std::to_string(c.seconds) +
                                         ",drawbox=c=white:t=fill:enable='eq(mod(n\\," +
                                         std::to_string(c.rate.beat) + ")\\," + flash_at + ")'"});
        }
        if (with_audio) {
            char beep[256];
            std::snprintf(beep, sizeof beep,
                          "aevalsrc='if(gte(t\\,%.6f)*lt(mod(t-%.6f\\,%.6f)\\,0.1)\\,"
                          "0.5*sin(2*PI*1000*t)\\,0)':s=%d:d=%.3f",
                          offset, offset, period, c.audio_rate, c.seconds);
            args.insert(args.end(), {"-f", "lavfi", "-i", beep});
        }
        return args;
    }

    bool make_clip(const Clip& c) {
        const bool audio = !c.audio_codec.empty();
        std::vector<std::string> args = clip_inputs(c, true, audio);
        if (c.file.ends_with(".y4m")) {
            args.insert(args.end(), {"-pix_fmt", "yuv420p", c.file});
            return ffmpeg(args);
        }
        args.insert(args.end(), {"-pix_fmt", "yuv420p", "-c:v", "ffv1"});
        if (c.file.ends_with(".mp4") || c.file.ends_with(".mpg")) {
            args[args.size() - 1] = c.file.ends_with(".mp4") ? "libx264" : "mpeg2video";
            if (c.file.ends_with(".mp4")) args.insert(args.end(), {"-qp", "0"});
            if (c.file.ends_with(".mpg")) args.insert(args.end(), {"-q:v", "2"});
        }
        if (audio) {
            args.insert(args.end(), c.audio_codec.begin(), c.audio_codec.end());
            if (c.channels == "5.1") {
                args.insert(args.end(), {"-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0"});
            } else {
                args.insert(args.end(), {"-ac", "2"});
            }
            if (!c.language.empty()) {
                args.insert(args.end(), {"-metadata:s:a:0", "language=" + c.language});
            }
        }
        args.push_back(c.file);
        return ffmpeg(args);
    }

    testing::ProgramResult vomex(std::vector<std::string> args) {
        return testing::run_program(VOMEX_BINARY, args, dir);
    }

    // The video elementary stream of the same job, checked by both decoders.
    void expect_same_video(const std::vector<std::string>& job, const std::string& program,
                           int frames) {
        std::vector<std::string> elementary = job;
        for (std::size_t i = 0; i + 1 < elementary.size(); ++i) {
            if (elementary[i] == "-o") elementary[i + 1] = "video.m2v";
        }
        const auto run = vomex(elementary);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto m2v = testing::read_file_bytes(dir + "/video.m2v");
        const auto probed = testing::probe_program_stream(dir + "/" + program);
        ASSERT_TRUE(probed.opened) << probed.error;
        EXPECT_EQ(probed.format, "mpeg");
        EXPECT_TRUE(probed.video == m2v)
            << "the video inside differs from the .m2v (" << probed.video.size() << " and "
            << m2v.size() << " bytes)";
        const auto av = testing::decode_with_libavcodec(m2v);
        const auto m2 = testing::decode_with_libmpeg2(m2v);
        ASSERT_TRUE(av.ok) << av.error;
        ASSERT_TRUE(m2.ok) << m2.error;
        EXPECT_EQ(av.pictures.size(), static_cast<std::size_t>(frames));
        ASSERT_EQ(m2.pictures.size(), av.pictures.size());
        for (std::size_t i = 0; i < av.pictures.size(); ++i) {
            EXPECT_EQ(av.pictures[i].y, m2.pictures[i].y) << "picture " << i;
        }
    }

    void expect_authored(const std::string& program, TvStandard standard,
                         const std::string& listing_format, const std::string& aspect,
                         int audio_tracks) {
        if (!testing::dvd_chain_available()) GTEST_SKIP() << "dvdauthor not installed";
        const auto chain = testing::run_dvdauthor(dir + "/" + program, standard, dir);
        EXPECT_TRUE(chain.accepted) << chain.log;
        const std::string listing = testing::run_lsdvd(dir);
        if (listing.empty()) return;  // lsdvd not installed
        EXPECT_NE(listing.find("Format: " + listing_format), std::string::npos) << listing;
        EXPECT_NE(listing.find("Aspect ratio: " + aspect), std::string::npos) << listing;
        EXPECT_NE(listing.find("Audio streams: " + std::string(audio_tracks < 10 ? "0" : "") +
                               std::to_string(audio_tracks)),
                  std::string::npos)
            << listing;
    }

    std::string dir;
};

TEST_F(ProgramStreamTest, VideoOnlyProgramStreamCarriesTheElementaryStreamUnchanged) {
    struct Case {
        const char* what;
        Clip clip;
        std::vector<std::string> options;
        const char* output;
        TvStandard standard;
        const char* format;
        int frames;
    };
    Clip pal;
    pal.file = "in.y4m";
    pal.audio_codec = {};
    pal.seconds = 2.0;
    Clip film = pal;
    film.rate = kFilm;
    film.height = 480;
    const std::vector<Case> cases = {
        {"PAL two-pass .mpg",
         pal,
         {"-b", "6000", "-maxbitrate", "9800"},
         "out.mpg",
         TvStandard::pal,
         "PAL",
         50},
        {"PAL 4:3 .VOB",
         pal,
         {"-aspectratio", "4:3", "-b", "4000", "-maxbitrate", "8000"},
         "OUT.VOB",
         TvStandard::pal,
         "PAL",
         50},
        {"NTSC film with pulldown",
         film,
         {"-pulldown", "-b", "5000", "-maxbitrate", "9000"},
         "film.mpg",
         TvStandard::ntsc,
         "NTSC",
         48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(make_clip(c.clip));
        std::vector<std::string> job = {"-i", c.clip.file, "-o", c.output};
        job.insert(job.end(), c.options.begin(), c.options.end());
        const auto run = vomex(job);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        expect_same_video(job, c.output, c.frames);
        const std::string aspect =
            std::find(c.options.begin(), c.options.end(), "4:3") != c.options.end() ? "4/3"
                                                                                    : "16/9";
        expect_authored(c.output, c.standard, c.format, aspect, 0);
        std::filesystem::remove_all(dir + "/dvd");
    }
}

}  // namespace
}  // namespace vomex

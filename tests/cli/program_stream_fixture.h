// The program-stream tests' clips and checks: ffmpeg's lavfi makes a white
// flash in the picture and a beep in the audio at the same instant every
// second, in the containers and audio codecs people have; a program stream
// is read back by libavformat, its video compared with the .m2v of the same
// job (decoded by libavcodec and libmpeg2), its beeps timed against its
// flashes, and dvdauthor and lsdvd given it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"
#include "scratch_folder_test.h"
#include "support/dvd_chain.h"
#include "support/program_stream_probe.h"
#include "support/reference_decoders.h"

namespace vomex::testing {

struct Rate {
    int num, den;
    int beat;  // frames between flashes: about a second
};
constexpr Rate kPal = {25, 1, 25};
constexpr Rate kNtsc = {30000, 1001, 30};
constexpr Rate kFilm = {24000, 1001, 24};
constexpr Rate kFilm24 = {24, 1, 24};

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

class ProgramStreamTest : public ScratchFolderTest<> {
  protected:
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

    ProgramResult vomex(std::vector<std::string> args) {
        return run_program(VOMEX_BINARY, args, dir);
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
        const auto m2v = read_file_bytes(dir + "/video.m2v");
        const auto probed = probe_program_stream(dir + "/" + program);
        ASSERT_TRUE(probed.opened) << probed.error;
        EXPECT_EQ(probed.format, "mpeg");
        EXPECT_TRUE(probed.video == m2v)
            << "the video inside differs from the .m2v (" << probed.video.size() << " and "
            << m2v.size() << " bytes)";
        const auto av = decode_with_libavcodec(m2v);
        const auto m2 = decode_with_libmpeg2(m2v);
        ASSERT_TRUE(av.ok) << av.error;
        ASSERT_TRUE(m2.ok) << m2.error;
        EXPECT_EQ(av.pictures.size(), static_cast<std::size_t>(frames));
        ASSERT_EQ(m2.pictures.size(), av.pictures.size());
        // The two decoders' inverse DCTs differ in their last bits only.
        for (std::size_t i = 0; i < av.pictures.size(); ++i) {
            EXPECT_GE(plane_psnr(av.pictures[i].y, m2.pictures[i].y), 45.0) << i;
        }
    }

    void expect_authored(const std::string& program, TvStandard standard,
                         const std::string& listing_format, const std::string& aspect,
                         int audio_tracks) {
        if (!dvd_chain_available()) GTEST_SKIP() << "dvdauthor not installed";
        const auto chain = run_dvdauthor(dir + "/" + program, standard, dir);
        EXPECT_TRUE(chain.accepted) << chain.log;
        const std::string listing = run_lsdvd(dir);
        if (listing.empty()) return;  // lsdvd not installed
        EXPECT_NE(listing.find("Format: " + listing_format), std::string::npos) << listing;
        EXPECT_NE(listing.find("Aspect ratio: " + aspect), std::string::npos) << listing;
        EXPECT_NE(listing.find("Audio streams: " + std::string(audio_tracks < 10 ? "0" : "") +
                               std::to_string(audio_tracks)),
                  std::string::npos)
            << listing;
    }
};

// The range's flashes and the beeps of the program stream's first audio
// stream, from start to end: one beep per flash, each within a frame period.
inline void expect_in_sync(const std::string& path, const Rate& rate, int frames) {
    const std::vector<double> flashes = flash_times(path);
    const std::vector<double> beeps = beep_times(path);
    const double period = static_cast<double>(rate.den) / rate.num;
    const std::size_t expected = static_cast<std::size_t>(frames / rate.beat);
    EXPECT_GE(flashes.size(), expected > 0 ? expected - 1 : 0);
    ASSERT_EQ(beeps.size(), flashes.size());
    for (std::size_t i = 0; i < flashes.size(); ++i) {
        EXPECT_LT(std::fabs(beeps[i] - flashes[i]), period)
            << "beat " << i << ": flash at " << flashes[i] << " s, beep at " << beeps[i] << " s";
    }
}

inline Clip clip_of(const char* file, std::vector<std::string> codec, Rate rate = kPal) {
    Clip c;
    c.file = file;
    c.audio_codec = std::move(codec);
    c.rate = rate;
    c.height = rate.num == 25 ? 576 : 480;
    return c;
}

}  // namespace vomex::testing

// A program stream's audio read whole and checked on the way: a damaged
// track is a damaged input.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "program_stream_fixture.h"
#include "support/d2v_writer.h"

namespace vomex {
namespace {

using namespace testing;

// Damaged audio is a damaged input, as damaged video is: the job ends with
// exit status 6, names the stream and leaves nothing behind. Each source is
// first encoded whole, so that it is the damage that fails the job: a run of
// bytes inside the audio's packets flipped, found by the audio's own bytes.
TEST_F(ProgramStreamTest, DamagedAudioIsAReadFailure) {
    struct Case {
        const char* what;
        Clip clip;
    };
    Clip ac3_44 = clip_of("in.mkv", {"-c:a", "ac3"});
    ac3_44.audio_rate = 44100;
    const Case cases[] = {
        {"MPEG-PS with AC-3, passed through", clip_of("in.mpg", {"-c:a", "ac3"})},
        {"MKV with AC-3 at 44.1 kHz, encoded", ac3_44},
        {"MKV with FLAC, encoded", clip_of("in.mkv", {"-c:a", "flac"})},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        c.clip.seconds = 2.0;
        ASSERT_TRUE(make_clip(c.clip));
        const std::vector<std::string> job = {"-i", c.clip.file, "-o",          "out.mpg",
                                              "-b", "5000",      "-maxbitrate", "9000"};
        ASSERT_EQ(vomex(job).exit_code, 0);
        std::filesystem::remove(dir + "/out.mpg");
        ASSERT_TRUE(
            ffmpeg({"-i", c.clip.file, "-map", "0:a:0", "-c", "copy", "-f", "data", "audio.raw"}));
        const auto audio = testing::read_file_bytes(dir + "/audio.raw");
        auto file = testing::read_file_bytes(dir + "/" + c.clip.file);
        ASSERT_GT(audio.size(), 64u);
        const auto middle = audio.begin() + static_cast<std::ptrdiff_t>(audio.size() / 2);
        const auto at = std::search(file.begin(), file.end(), middle, middle + 16);
        ASSERT_NE(at, file.end());
        for (auto byte = at; byte != at + 16; ++byte) *byte ^= 0xFF;
        std::ofstream(dir + "/" + c.clip.file, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        const auto run = vomex(job);
        EXPECT_EQ(run.exit_code, 6) << run.err;
        EXPECT_NE(run.err.find("input file damaged: audio stream 1 of " + c.clip.file + ": "),
                  std::string::npos)
            << run.err;
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, (std::set<std::string>{c.clip.file, "audio.raw", ".stderr", ".stdout"}));
        std::filesystem::remove(dir + "/" + c.clip.file);
    }
}

// A .d2v project's files are one stream: their audio is read across them in
// their order and stays in sync, whether the files' time stamps run on (a
// title cut into files) or start again in each file; a range may start in
// the second file. Files with other audio streams are refused.
TEST_F(ProgramStreamTest, ProjectFilesAudioIsOneStreamInSync) {
    struct Case {
        const char* what;
        bool running_on;                   // the cut keeps the title's time stamps
        std::vector<std::string> options;  // besides -i, -o and the rates
        int frames;
    };
    const Case cases[] = {
        {"time stamps running on", true, {}, 100},
        {"time stamps starting again", false, {}, 100},
        {"starting again, a range from the second file", false, {"-frames", "60", "99"}, 40},
    };
    Clip c = clip_of("title.mpg", {"-c:a", "ac3"});
    c.seconds = 4.0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The title's two halves, made apart: the second's time stamps start
        // again, or go on from the first's.
        for (const bool second : {false, true}) {
            std::vector<std::string> half;
            for (const std::string& arg : clip_inputs(c, true, true)) {
                // Each input from two seconds in, for the second half.
                if (second && arg == "-f") half.insert(half.end(), {"-ss", "2"});
                // Noise makes each picture big enough for a packet of its own,
                // where the project's index finds it.
                half.push_back(arg.starts_with("color=") ? arg + ",noise=alls=6:allf=t" : arg);
            }
            half.insert(half.end(), {"-t", "2", "-pix_fmt", "yuv420p", "-c:v", "mpeg2video", "-q:v",
                                     "4", "-c:a", "ac3", "-ac", "2"});
            // The first half's video runs from 0.54 s (the muxer's preload and
            // the first picture's delay) to 2.54 s.
            if (second && k.running_on) half.insert(half.end(), {"-output_ts_offset", "2.54"});
            half.push_back(second ? "b.mpg" : "a.mpg");
            ASSERT_TRUE(ffmpeg(half));
        }
        std::ofstream(dir + "/project.d2v")
            << testing::index_as_d2v({dir + "/a.mpg", dir + "/b.mpg"}, {});
        std::vector<std::string> job = {"-i", "project.d2v", "-o",          "out.mpg",
                                        "-b", "5000",        "-maxbitrate", "9000"};
        job.insert(job.end(), k.options.begin(), k.options.end());
        const auto run = vomex(job);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.err.find("audio 1: stream 1, AC-3 48000 Hz 2 ch"), std::string::npos)
            << run.err;
        const auto probed = testing::probe_program_stream(dir + "/out.mpg");
        ASSERT_EQ(probed.audio.size(), 1u);
        EXPECT_TRUE(probed.audio_decodes) << probed.error;
        expect_in_sync(dir + "/out.mpg", kPal, k.frames);
    }
    // The second file with other audio: the project has no one audio stream.
    ASSERT_TRUE(ffmpeg({"-i", "b.mpg", "-c:v", "copy", "-c:a", "mp2", "b.mpg.mpg"}));
    std::filesystem::rename(dir + "/b.mpg.mpg", dir + "/b.mpg");
    std::filesystem::remove(dir + "/out.mpg");
    const std::vector<std::string> job = {"-i", "project.d2v", "-o",          "out.mpg",
                                          "-b", "5000",        "-maxbitrate", "9000"};
    const auto run = vomex(job);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("audio not for DVD: " + dir + "/b.mpg has other audio streams than " +
                           dir + "/a.mpg"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.mpg"));
    // -audio none keeps the video alone.
    std::vector<std::string> video_only = job;
    video_only.insert(video_only.end(), {"-audio", "none"});
    const auto alone = vomex(video_only);
    EXPECT_EQ(alone.exit_code, 0) << alone.err;
}

// LPCM keeps its samples: a DVD's 16-bit and 24-bit LPCM and a WAV's 16-bit
// PCM beside a .y4m come out as LPCM whose decoded samples are a run of the
// source's own, bit for bit, over all but the source's last packet.
TEST_F(ProgramStreamTest, LpcmKeepsItsSamplesBitForBit) {
    struct Case {
        const char* what;
        std::vector<std::string> audio;  // ffmpeg's audio options
        int rate;
        bool beside;  // a WAV beside a .y4m, else one MPEG-PS with both
    };
    const Case cases[] = {
        {"16-bit LPCM at 48 kHz", {"-c:a", "pcm_dvd", "-sample_fmt", "s16"}, 48000, false},
        {"24-bit LPCM at 96 kHz", {"-c:a", "pcm_dvd", "-sample_fmt", "s32"}, 96000, false},
        {"a WAV's 16-bit PCM at 48 kHz", {"-c:a", "pcm_s16le"}, 48000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string noise = "anoisesrc=r=" + std::to_string(c.rate) + ":d=2";
        std::vector<std::string> job = {"-o", "out.mpg", "-b", "4000", "-maxbitrate", "5000"};
        std::string source;
        if (c.beside) {
            ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=720x576:r=25:d=2", "-pix_fmt",
                                "yuv420p", "in.y4m"}));
            std::vector<std::string> wav = {"-f", "lavfi", "-i", noise, "-ac", "2"};
            wav.insert(wav.end(), c.audio.begin(), c.audio.end());
            wav.push_back("in.wav");
            ASSERT_TRUE(ffmpeg(wav));
            job.insert(job.end(), {"-i", "in.y4m", "-audiofile", "in.wav"});
            source = "in.wav";
        } else {
            std::vector<std::string> vob = {
                "-f",   "lavfi",      "-i",       "color=c=black:s=720x576:r=25:d=2",
                "-f",   "lavfi",      "-i",       noise,
                "-c:v", "mpeg2video", "-pix_fmt", "yuv420p",
                "-ac",  "2"};
            vob.insert(vob.end(), c.audio.begin(), c.audio.end());
            vob.insert(vob.end(), {"-f", "dvd", "in.vob"});
            ASSERT_TRUE(ffmpeg(vob));
            job.insert(job.end(), {"-i", "in.vob"});
            source = "in.vob";
        }
        const auto run = vomex(job);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.err.find(c.beside ? ", passed through as LPCM" : ", passed through"),
                  std::string::npos)
            << run.err;
        const auto probed = testing::probe_program_stream(dir + "/out.mpg");
        ASSERT_EQ(probed.audio.size(), 1u);
        EXPECT_EQ(probed.audio[0].codec, "pcm_dvd");
        EXPECT_EQ(probed.audio[0].sample_rate, c.rate);
        // Both decoded by libavcodec to 32-bit samples.
        for (const auto& [from, to] : {std::pair{source, "source.raw"}, {"out.mpg", "out.raw"}}) {
            ASSERT_TRUE(ffmpeg({"-i", from, "-map", "0:a", "-f", "s32le", to}));
        }
        const auto in = testing::read_file_bytes(dir + "/source.raw");
        const auto out = testing::read_file_bytes(dir + "/out.raw");
        ASSERT_GT(out.size(), in.size() * 95 / 100);
        EXPECT_NE(std::search(in.begin(), in.end(), out.begin(), out.end()), in.end())
            << "the program stream's samples are not the source's";
        for (const char* name : {"out.mpg", "source.raw", "out.raw"}) {
            std::filesystem::remove(dir + "/" + name);
        }
    }
}

}  // namespace
}  // namespace vomex

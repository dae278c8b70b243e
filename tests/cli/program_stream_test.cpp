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
#include <signal.h>

#include <cstring>
#include <set>

#include "config/disc_fit.h"
#include "program_stream_fixture.h"

namespace vomex {
namespace {

using namespace testing;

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

struct AudioCase {
    const char* what;
    Clip clip;
    std::vector<std::string> options;  // besides -i, -o and the rates
    TvStandard standard;
    std::vector<testing::ProbedAudio> expected;  // codec, rate, channels, bit rate
    int frames;                                  // in the stream
    std::string separate_audio = "";             // -audiofile: made beside the clip
    // Checked with dvdauthor and lsdvd; not LPCM, whose packs from
    // libavformat's muxer draw dvdauthor's timing warnings.
    bool authored = true;
};

void PrintTo(const AudioCase& c, std::ostream* os) {
    *os << c.what;
}

class ProgramStreamAudioTest : public ProgramStreamTest,
                               public ::testing::WithParamInterface<AudioCase> {};

TEST_P(ProgramStreamAudioTest, AudioIsCarriedInSyncAndAuthored) {
    const AudioCase& c = GetParam();
    ASSERT_TRUE(make_clip(c.clip));
    if (!c.separate_audio.empty()) {
        std::vector<std::string> args = clip_inputs(c.clip, false, true);
        args.insert(args.end(), {"-ac", "2", c.separate_audio});
        ASSERT_TRUE(ffmpeg(args));
    }
    std::vector<std::string> job = {"-i", c.clip.file, "-o",          "out.mpg",
                                    "-b", "5000",      "-maxbitrate", "9800"};
    job.insert(job.end(), c.options.begin(), c.options.end());
    std::vector<std::string> logged = job;
    logged.insert(logged.end(), {"-log", "job.log"});
    const auto run = vomex(logged);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Each stream is shown with what becomes of it, on the status lines and
    // in the log's settings.
    const std::string log = testing::read_text(dir + "/job.log");
    EXPECT_NE(log.find("stream:               DVD program stream"), std::string::npos) << log;
    for (const char* text : {"audio 1: stream", "video maximum held to"}) {
        EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
        EXPECT_NE(log.find(text), std::string::npos) << log;
    }

    const auto probed = testing::probe_program_stream(dir + "/out.mpg");
    ASSERT_TRUE(probed.opened) << probed.error;
    EXPECT_TRUE(probed.audio_decodes) << probed.error;
    ASSERT_EQ(probed.audio.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE("audio stream " + std::to_string(i + 1));
        EXPECT_EQ(probed.audio[i].codec, c.expected[i].codec);
        EXPECT_EQ(probed.audio[i].sample_rate, c.expected[i].sample_rate);
        EXPECT_EQ(probed.audio[i].channels, c.expected[i].channels);
        if (c.expected[i].bit_rate > 0) {
            EXPECT_EQ(probed.audio[i].bit_rate, c.expected[i].bit_rate);
        }
    }
    std::vector<std::string> video_only;
    for (std::size_t i = 0; i < job.size(); ++i) {
        if (job[i] == "-audiofile") {
            ++i;
            continue;
        }
        video_only.push_back(job[i]);
    }
    // Without audio the maximum is not held lower, so the job without audio
    // is given the same maximum the mux rate left.
    const std::size_t held = run.err.find("video maximum held to ");
    if (held != std::string::npos) {
        const int kbps = std::stoi(run.err.substr(held + 22));
        for (std::size_t i = 0; i + 1 < video_only.size(); ++i) {
            if (video_only[i] == "-maxbitrate") video_only[i + 1] = std::to_string(kbps);
        }
    }
    expect_same_video(video_only, "out.mpg", c.frames);
    expect_in_sync(dir + "/out.mpg", c.clip.rate, c.frames);
    if (!c.authored) return;
    expect_authored("out.mpg", c.standard, c.standard == TvStandard::pal ? "PAL" : "NTSC", "16/9",
                    static_cast<int>(c.expected.size()));
}

const testing::ProbedAudio kAc3Stereo192{"ac3", 48000, 2, 192000, ""};

INSTANTIATE_TEST_SUITE_P(
    Sources, ProgramStreamAudioTest,
    ::testing::Values(AudioCase{"MKV with Vorbis at 44.1 kHz, PAL",
                                [] {
                                    Clip c = clip_of("in.mkv", {"-c:a", "libvorbis"});
                                    c.audio_rate = 44100;
                                    c.language = "eng";
                                    return c;
                                }(),
                                {},
                                TvStandard::pal,
                                {kAc3Stereo192},
                                75},
                      AudioCase{"MP4 with AAC, NTSC, a range starting late",
                                clip_of("in.mp4", {"-c:a", "aac"}, kNtsc),
                                {"-frames", "20", "80"},
                                TvStandard::ntsc,
                                {kAc3Stereo192},
                                61},
                      AudioCase{"MPEG-PS with MP2 at 48 kHz, passed through",
                                clip_of("in.mpg", {"-c:a", "mp2", "-b:a", "224k"}),
                                {},
                                TvStandard::pal,
                                {{"mp2", 48000, 2, 224000, ""}},
                                75},
                      AudioCase{"MPEG-PS with AC-3 5.1, passed through, from frame 13",
                                [] {
                                    Clip c = clip_of("in.mpg", {"-c:a", "ac3", "-b:a", "384k"});
                                    c.channels = "5.1";
                                    return c;
                                }(),
                                {"-frames", "13", "74"},
                                TvStandard::pal,
                                {{"ac3", 48000, 6, 384000, ""}},
                                62},
                      AudioCase{"MKV with 5.1 Vorbis, encoded at 448 kbit/s by default",
                                [] {
                                    Clip c = clip_of("in.mkv", {"-c:a", "libvorbis"});
                                    c.channels = "5.1";
                                    return c;
                                }(),
                                {},
                                TvStandard::pal,
                                {{"ac3", 48000, 6, 448000, ""}},
                                75},
                      AudioCase{"y4m with a 44.1 kHz WAV beside it, -audiokbps 224",
                                [] {
                                    Clip c = clip_of("in.y4m", {});
                                    c.audio_rate = 44100;
                                    return c;
                                }(),
                                {"-audiofile", "beside.wav", "-audiokbps", "224"},
                                TvStandard::pal,
                                {{"ac3", 48000, 2, 224000, ""}},
                                75,
                                "beside.wav"},
                      AudioCase{"y4m with a 48 kHz WAV beside it, kept as LPCM",
                                clip_of("in.y4m", {}),
                                {"-audiofile", "beside.wav"},
                                TvStandard::pal,
                                {{"pcm_dvd", 48000, 2, 0, ""}},
                                75,
                                "beside.wav",
                                false},
                      AudioCase{"MPEG-PS with 16-bit LPCM, passed through",
                                clip_of("in.mpg", {"-c:a", "pcm_dvd", "-sample_fmt", "s16"}),
                                {},
                                TvStandard::pal,
                                {{"pcm_dvd", 48000, 2, 0, ""}},
                                75,
                                "",
                                false},
                      AudioCase{"MPEG-PS with 24-bit LPCM at 96 kHz, passed through",
                                [] {
                                    Clip c = clip_of("in.mpg", {"-c:a", "pcm_dvd"});
                                    c.audio_rate = 96000;
                                    return c;
                                }(),
                                {},
                                TvStandard::pal,
                                {{"pcm_dvd", 96000, 2, 0, ""}},
                                75,
                                "",
                                false},
                      AudioCase{"24.00 fps with -dvd ntsc: the audio slowed with the video",
                                [] {
                                    Clip c = clip_of("in.mkv", {"-c:a", "ac3"}, kFilm24);
                                    c.width = 854;  // 16:9 in square samples
                                    c.height = 480;
                                    return c;
                                }(),
                                {"-dvd", "ntsc"},
                                TvStandard::ntsc,
                                {kAc3Stereo192},
                                72},
                      AudioCase{"NTSC film with pulldown and AAC",
                                clip_of("in.mp4", {"-c:a", "aac"}, kFilm),
                                {"-pulldown"},
                                TvStandard::ntsc,
                                {kAc3Stereo192},
                                72}),
    [](const ::testing::TestParamInfo<AudioCase>& info) {
        return "case" + std::to_string(info.index);
    });

// Every refusal of the audio options, with its message and what it names.
TEST_F(ProgramStreamTest, AudioChoicesDvdVideoCannotCarryAreRefused) {
    Clip two = clip_of("two.mkv", {"-c:a", "libvorbis"});
    two.seconds = 1.0;
    ASSERT_TRUE(make_clip(two));
    // A second audio stream, and a file with no audio.
    ASSERT_TRUE(ffmpeg(
        {"-i", "two.mkv", "-map", "0:v", "-map", "0:a", "-map", "0:a", "-c", "copy", "in.mkv"}));
    ASSERT_TRUE(ffmpeg({"-i", "two.mkv", "-map", "0:v", "-c", "copy", "silent.mkv"}));
    std::ofstream(dir + "/notmedia.wav") << "not a media file";
    struct Refusal {
        std::vector<std::string> options;
        const char* message;
    };
    const std::vector<Refusal> refusals = {
        {{"-o", "out.m2v", "-audiofile", "in.mkv"},
         "audio goes in a program stream, name the output .mpg or .vob"},
        {{"-o", "out.m2v", "-audio", "1"},
         "audio goes in a program stream, name the output .mpg or .vob"},
        {{"-o", "out.mpg", "-audio", "3"},
         "audio not for DVD: -audio asks for stream 3, the audio has 2"},
        {{"-o", "out.mpg", "-audio", "1,1"},
         "can't process parameter -audio, use none or stream numbers such as 1,2: 1,1"},
        {{"-o", "out.mpg", "-audio", "0"},
         "can't process parameter -audio, use none or stream numbers such as 1,2: 0"},
        {{"-o", "out.mpg", "-audio", "1,2,3,4,5,6,7,8,9"},
         "audio not for DVD: -audio names 9 streams, DVD-Video carries at most 8"},
        {{"-o", "out.mpg", "-audiokbps", "500"},
         "can't process parameter -audiokbps: 500, AC-3 on DVD takes 32, 40"},
        {{"-o", "out.mpg", "-audiofile", "missing.wav"}, "can't open audio file: missing.wav"},
        {{"-o", "out.mpg", "-audiofile", "notmedia.wav"}, "can't open audio file: notmedia.wav"},
        {{"-o", "out.mpg", "-audiofile", "silent.mkv"},
         "can't open audio file: silent.mkv has no audio"},
        {{"-i", "silent.mkv", "-o", "out.mpg", "-audio", "1"},
         "audio not for DVD: -audio asks for streams, silent.mkv has no audio"},
    };
    for (const Refusal& r : refusals) {
        std::vector<std::string> args = {"-b", "5000", "-maxbitrate", "9000"};
        if (r.options.front() != "-i") args.insert(args.end(), {"-i", "in.mkv"});
        args.insert(args.end(), r.options.begin(), r.options.end());
        SCOPED_TRACE(r.message);
        const auto run = vomex(args);
        EXPECT_NE(run.exit_code, 0);
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.mpg"));
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.m2v"));
    }
}

// Audio that covers only part of the range is said, and padded with silence.
TEST_F(ProgramStreamTest, AudioShorterThanTheVideoIsPaddedWithAMessage) {
    Clip c = clip_of("in.y4m", {});
    c.seconds = 3.0;
    ASSERT_TRUE(make_clip(c));
    Clip shorter = c;
    shorter.seconds = 1.5;
    shorter.audio_rate = 44100;  // encoded, so padded; LPCM would pass through as it is
    std::vector<std::string> args = clip_inputs(shorter, false, true);
    args.insert(args.end(), {"-ac", "2", "short.wav"});
    ASSERT_TRUE(ffmpeg(args));
    const auto run = vomex({"-i", "in.y4m", "-o", "out.mpg", "-audiofile", "short.wav", "-b",
                            "5000", "-maxbitrate", "9000"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("audio stream 1 ends 1.50 s before the last frame: padded with silence"),
              std::string::npos)
        << run.err;
    const auto probed = testing::probe_program_stream(dir + "/out.mpg");
    ASSERT_EQ(probed.audio.size(), 1u);
    EXPECT_TRUE(probed.audio_decodes);
    // The two beeps of its 1.5 s, then silence to the end.
    EXPECT_EQ(testing::flash_times(dir + "/out.mpg").size(), 3u);
    EXPECT_EQ(testing::beep_times(dir + "/out.mpg").size(), 2u);
}

// A program-stream job stopped at any point, or whose program stream cannot
// be written, leaves nothing behind: neither the stream nor its scratch video.
TEST_F(ProgramStreamTest, AStoppedOrFailedJobLeavesNothing) {
    Clip c = clip_of("in.mkv", {"-c:a", "libvorbis"});
    c.seconds = 4.0;
    ASSERT_TRUE(make_clip(c));
    const std::vector<std::string> job = {"-i",   "in.mkv",      "-o",   "out.mpg",  "-b",
                                          "5000", "-maxbitrate", "9000", "-threads", "1"};
    // The folder's files besides the captured output of the last run.
    const auto leftovers = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        names.erase(".stderr");
        names.erase(".stdout");
        return names;
    };
    const std::set<std::string> before = {"in.mkv"};
    for (const int signal_number : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal_number));
        testing::RunningProgram running(VOMEX_BINARY, job, dir);
        ASSERT_TRUE(running.wait_for_error_text("pass 2\n"));
        running.signal(signal_number);
        const auto result = running.finish();
        if (std::filesystem::exists(dir + "/out.mpg")) {
            // Finished before the signal: the whole stream is in place.
            EXPECT_NE(result.exit_code, 3);
            std::filesystem::remove(dir + "/out.mpg");
        } else if (signal_number == SIGTERM) {
            EXPECT_EQ(result.exit_code, 3) << result.err;
        }
        EXPECT_EQ(leftovers(), before);
    }
    // A program stream that cannot be written: the write error stops the job.
    std::filesystem::create_symlink("/dev/full", dir + "/full.mpg");
    std::vector<std::string> full = job;
    full[3] = "full.mpg";
    const auto run = vomex(full);
    EXPECT_EQ(run.exit_code, 5) << run.err;
    EXPECT_NE(run.err.find("can't write the program stream full.mpg"), std::string::npos)
        << run.err;
    EXPECT_EQ(leftovers(), (std::set<std::string>{"in.mkv", "full.mpg"}));
}

// -fit counts a program stream's audio at the rate it is stored.
TEST_F(ProgramStreamTest, FitCountsTheAudioAsStored) {
    Clip c = clip_of("in.mkv", {"-c:a", "libvorbis"});
    c.seconds = 2.0;
    ASSERT_TRUE(make_clip(c));
    const auto average = [&](const std::vector<std::string>& more) {
        std::vector<std::string> args = {"-i",   "in.mkv", "-o",          "out.mpg",
                                         "-fit", "2M",     "-maxbitrate", "9000"};
        args.insert(args.end(), more.begin(), more.end());
        const auto run = vomex(args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const std::size_t at = run.err.find(" -fit: average bitrate ");
        return at == std::string::npos ? -1 : std::stoi(run.err.substr(at + 23));
    };
    EXPECT_EQ(average({}), fit_bitrate(2'000'000, 192, 50, 25.0) / 1000);
    EXPECT_EQ(average({"-audiokbps", "448"}), fit_bitrate(2'000'000, 448, 50, 25.0) / 1000);
    EXPECT_EQ(average({"-audio", "none"}), fit_bitrate(2'000'000, 0, 50, 25.0) / 1000);
}

}  // namespace
}  // namespace vomex

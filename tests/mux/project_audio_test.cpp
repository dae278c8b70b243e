// A project's files as one audio: which file clocks are kept, which are
// moved by the frames before them, and which are refused.
#include "mux/project_audio.h"

#include <gtest/gtest.h>

namespace vomex {
namespace {

// A file of the project: its video's start and end on its own clock, the
// byte its video starts at, and the project's first frame and position in it.
ProjectAudioFile file(const std::string& path, double start, double end, int first_frame,
                      std::int64_t first_position = 0, std::string codec = "ac3") {
    ProjectAudioFile f;
    f.path = path;
    f.listing.opened = true;
    SourceAudioStream a;
    a.index = 1;
    a.number = 1;
    a.codec = std::move(codec);
    a.sample_rate = 48000;
    a.channels = 2;
    a.start_seconds = start;
    a.duration_seconds = end - start;
    f.listing.streams.push_back(a);
    f.listing.video_start_seconds = start;
    f.listing.video_end_seconds = end;
    f.listing.video_position = 0;
    f.part.path = path;
    f.part.first_frame = first_frame;
    f.part.first_position = first_position;
    return f;
}

TEST(ProjectAudio, ClocksKeptMovedOrRefused) {
    struct Case {
        const char* what;
        std::vector<ProjectAudioFile> files;
        std::vector<double> offsets;  // of the files after the first
        const char* refusal;          // part of it; empty: taken
    };
    const ProjectAudioFile a = file("a.vob", 0.5, 2.5, 0);
    const Case cases[] = {
        {"stamps running on", {a, file("b.vob", 2.5, 4.5, 50)}, {0.0}, ""},
        {"running on from a group's last B pictures",
         {a, file("b.vob", 2.42, 4.5, 50, 9000)},
         {0.0},
         ""},
        {"starting again", {a, file("b.vob", 0.5, 2.5, 50)}, {2.0}, ""},
        {"starting again, then running on",
         {a, file("b.vob", 0.5, 2.5, 50), file("c.vob", 2.5, 4.5, 100)},
         {2.0, 2.0},
         ""},
        {"starting again inside the file",
         {a, file("b.vob", 0.5, 2.5, 50, 90'000)},
         {},
         "the time stamps start again in b.vob"},
        {"the project starts inside the first file",
         {file("a.vob", 0.5, 2.5, 0, 90'000)},
         {},
         "the project starts inside a.vob"},
        {"other audio",
         {a, file("b.vob", 2.5, 4.5, 50, 0, "mp2")},
         {},
         "b.vob has other audio streams than a.vob"},
        {"a file the project shows nothing of",
         {a, file("b.vob", 2.5, 4.5, -1)},
         {},
         "shows no picture of b.vob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProjectAudio plan = plan_project_audio(c.files, 0.04);
        if (*c.refusal != '\0') {
            EXPECT_NE(plan.refusal.find(c.refusal), std::string::npos) << plan.refusal;
            continue;
        }
        ASSERT_EQ(plan.refusal, "");
        EXPECT_DOUBLE_EQ(plan.first_frame_seconds, 0.5);
        ASSERT_EQ(plan.following.size(), c.offsets.size());
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(plan.following[i].path, c.files[i + 1].path);
            EXPECT_NEAR(plan.following[i].offset_seconds, c.offsets[i], 1e-9) << i;
        }
        // The stream reaches to the last file's end on the first file's clock.
        const ProjectAudioFile& last = c.files.back();
        EXPECT_NEAR(plan.listing.streams[0].duration_seconds,
                    last.listing.video_end_seconds + c.offsets.back() - 0.5, 1e-9);
    }
}

TEST(ProjectAudio, FilesWithoutAudioGiveNone) {
    ProjectAudioFile silent = file("a.vob", 0.5, 2.5, 0);
    silent.listing.streams.clear();
    const ProjectAudio plan = plan_project_audio({silent, silent}, 0.04);
    EXPECT_EQ(plan.refusal, "");
    EXPECT_TRUE(plan.listing.streams.empty());
    EXPECT_TRUE(plan_project_audio({}, 0.04).listing.streams.empty());
}

}  // namespace
}  // namespace vomex

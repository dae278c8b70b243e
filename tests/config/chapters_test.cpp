/*
 * Feeds short texts to read_chapter_file and checks what it leaves behind: the returned status,
 * the marks and count in the settings, and the detail or warnings in the notes. A second group
 * checks how a start and end frame are settled against the source length, and how the last frame
 * is marked. The two groups meet in the mark table, where chapter points and the marked last frame
 * share the same entries and the same count.
 */
#include "config/chapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/setup_status.h"
#include "temp_dir.h"

namespace vomex {
namespace {

using testing_support::TempDir;

// Walks the table in frame order, so the result is ascending and holds a frame once however often
// it was marked. Repeats show up only in chapter_count.
std::vector<int> marked_frames(const EncoderSettings& s) {
    std::vector<int> frames;
    for (int f = 0; f < kChapterMarkCount; ++f) {
        if (s.chapter_marks[static_cast<std::size_t>(f)] != 0) frames.push_back(f);
    }
    return frames;
}

TEST(ChapterFile, ContentTable) {
    // marks lists distinct frames, while count is the number of accepted entries: 0, 1500, 1500
    // gives two marks and a count of 3.
    struct Case {
        const char* name;
        std::string text;
        int status;
        std::vector<int> marks;
        int count;
        std::string detail = "";
    };
    const std::vector<Case> cases = {
        {"header and duplicates", "*CHAPTER\n0\n1500\n1500\n", 0, {0, 1500}, 3},
        {"no header", "250\n900\n", 0, {250, 900}, 2},
        {"header compared over 8 characters", "*Chapters list\n10\n", 0, {10}, 1},
        {"text after the number", "12 frames\n", 0, {12}, 1},
        {"blank lines between numbers", "*chapter\n\n5\n   \n7 frames\n", 0, {5, 7}, 2},
        // Every chapter is kept: blank lines, the first one included, are skipped.
        {"blank first line", "\n5\n", 0, {5}, 1},
        {"several numbers on a line",
         "*chapter\n3\n3 7 20\n",
         kStatusChapterFileProcessing,
         {3},
         1,
         ": line 3 holds more than one number"},
        {"two numbers with a comma",
         "7, 8\n",
         kStatusChapterFileProcessing,
         {},
         0,
         ": line 1 holds more than one number"},
        {"empty file", "", 0, {}, 0},
        {"no final line end", "3\n4", 0, {3, 4}, 2},
        {"CR LF line ends", "*chapter\r\n20\r\n", 0, {20}, 1},

        {"negative frame",
         "5\n-1\n",
         kStatusChapterFileProcessing,
         {5},
         1,
         ": line 2 is not a frame number"},
        {"first line neither header nor number",
         "chapters\n5\n",
         kStatusChapterFileProcessing,
         {},
         0,
         ": line 1 is not a frame number"},
        {"digits glued to letters",
         "*chapter\n12frames\n",
         kStatusChapterFileProcessing,
         {},
         0,
         ": line 2 is not a frame number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // New settings and notes for each case, so marks or details of one case cannot satisfy the
        // next.
        EncoderSettings s;
        SetupNotes notes;
        s.chapter_path = dir.write("chapters.txt", c.text);
        EXPECT_EQ(read_chapter_file(s, notes), c.status);
        EXPECT_EQ(marked_frames(s), c.marks);
        EXPECT_EQ(s.chapter_count, c.count);
        EXPECT_EQ(notes.detail, c.detail);
    }
}

TEST(ChapterFile, FramesBeyondTheMarkTableAreLimitedWithAWarning) {
    TempDir dir;
    EncoderSettings s;
    SetupNotes notes;
    s.chapter_path = dir.write("chapters.txt", "10\n700000\n");
    // An oversized frame is no failure: the status stays 0 and 700000 is marked at the last table
    // entry, 639999.
    ASSERT_EQ(read_chapter_file(s, notes), 0);
    EXPECT_EQ(marked_frames(s), (std::vector<int>{10, kLastChapterFrame}));
    EXPECT_EQ(notes.warnings, std::vector<std::string>{
                                  "chapter file line 2: frame 700000 lies beyond the last frame "
                                  "a mark can hold, 639999 used"});
}

TEST(ChapterFile, ReplacesEarlierMarks) {
    TempDir dir;
    EncoderSettings s;
    // This mark and its count must vanish on reading; if the new entry were merely added, the
    // count would be 2.
    s.chapter_marks[40] = 1;
    s.chapter_count = 1;
    s.chapter_path = dir.write("chapters.txt", "60\n");
    SetupNotes notes;
    ASSERT_EQ(read_chapter_file(s, notes), 0);
    EXPECT_EQ(marked_frames(s), std::vector<int>{60});
    EXPECT_EQ(s.chapter_count, 1);
}

TEST(ChapterFile, MissingOrUnopenable) {
    TempDir dir;
    EncoderSettings s;
    SetupNotes notes;
    s.chapter_path = dir.path("none.txt");
    EXPECT_EQ(read_chapter_file(s, notes), kStatusChapterFileNotFound);
    EXPECT_EQ(notes.detail, ": " + s.chapter_path);
    // A folder exists but cannot be read as a chapter file, which gives a different status from a
    // missing path.
    s.chapter_path = dir.folder();
    EXPECT_EQ(read_chapter_file(s, notes), kStatusChapterFileOpen);
}

TEST(FrameRange, SettledAgainstTheSource) {
    struct Case {
        int start, end, source_frames;
        int status, settled_start, settled_end;
        std::size_t warnings;  // one for each limit applied
    };
    // Both ends of 600 to 700 lie beyond a 500-frame source, so both become 499 and two warnings
    // result, leaving one frame. A negative end is refused rather than limited.
    const Case cases[] = {
        {0, 0, 500, 0, 0, 499, 0},        // end 0 is the last frame
        {400, 900, 500, 0, 400, 499, 1},  // end limited to the source
        {-5, 10, 500, 0, 0, 10, 1},       // start limited to the source
        {600, 700, 500, 0, 499, 499, 2}, {0, -3, 500, kStatusNoFramesToEncode, 0, -3, 0},
        {0, 0, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EncoderSettings s;
        s.start_frame = c.start;
        s.end_frame = c.end;
        s.source_frame_count = c.source_frames;
        SetupNotes notes;
        EXPECT_EQ(settle_frame_range(s, notes), c.status) << c.start << " " << c.end;
        EXPECT_EQ(notes.warnings.size(), c.warnings) << c.start << " " << c.end;
        // After a refusal the settled frames carry no meaning, so they are not compared.
        if (c.status != 0) continue;
        EXPECT_EQ(s.start_frame, c.settled_start);
        EXPECT_EQ(s.end_frame, c.settled_end);
        // Both ends are included: 400 to 499 is 100 frames.
        EXPECT_EQ(s.frame_count, c.settled_end - c.settled_start + 1);
    }
}

TEST(FrameRange, LastFrameMarkedOnlyWhenAsked) {
    EncoderSettings s;
    s.end_frame = 499;
    mark_last_frame(s);
    // Without last_frame_intra the call leaves the count alone.
    EXPECT_EQ(s.chapter_count, 0);
    s.last_frame_intra = true;
    s.chapter_marks[499] = 1;  // already a chapter point: counted again
    s.chapter_count = 1;
    mark_last_frame(s);
    // The mark is a flag and stays 1, while the count goes from 1 to 2, just as a repeated line in
    // a chapter file is counted.
    EXPECT_EQ(s.chapter_marks[499], 1);
    EXPECT_EQ(s.chapter_count, 2);
}

}  // namespace
}  // namespace vomex

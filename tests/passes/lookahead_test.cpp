/*
 * Runs the look-ahead over small generated clips and checks the groups it decides, the frames and
 * analysis it leaves in the slots, and exactly which source frames it asks for. ClipSource serves
 * the clip and records each request, while Rig wires the source to the look-ahead and plays the
 * part of the encoder. The calls alternate: next_group hands over a group, and group_coded returns
 * it with the slot of its last reference before the next one is asked for. A length of 0 ends the
 * pass. The SceneMetric tests at the end check the underlying arithmetic on its own.
 */
#include "passes/lookahead.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "clip_generator.h"
#include "config/encoder_settings.h"
#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "input/source_factory.h"
#include "input/y4m_source.h"
#include "pass_fakes.h"
#include "passes/background_task.h"
#include "passes/group_structure.h"
#include "passes/scene_metric.h"

namespace vomex {
namespace {

using clipgen::ClipRecipe;

// Frames of a generated clip, served from memory. A stream (not seekable) has
// `available` frames and then reports that it has none left.
class ClipSource final : public FrameSource {
  public:
    // The default of 1 << 30 frames is in effect no limit, so a test that wants the source to run
    // dry has to pass its own count.
    explicit ClipSource(ClipRecipe clip_recipe, bool seekable = true, int available = 1 << 30)
        : recipe_(std::move(clip_recipe)), seekable_(seekable), available_(available) {}

    int load() override { return kStatusOk; }
    int open(std::string_view) override { return kStatusOk; }
    int get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) override {
        // Recorded before any check, so failed requests and the one that finds the end count too.
        // A stream of 25 frames therefore shows 26 requests.
        requests.push_back(n);
        // A planned failure wins over the end check and returns with the planes untouched, so the
        // slot doesn't receive the clip's frame.
        if (const auto failure = failures.find(n); failure != failures.end()) {
            return failure->second;
        }
        // This applies to seekable sources as well; seekable_ only changes what can_seek reports.
        if (n >= available_) return kStatusEndOfInput;
        const clipgen::Frame f = clipgen::make_frame(recipe_, n);
        std::memcpy(y, f.y.data(), f.y.size());
        std::memcpy(u, f.u.data(), f.u.size());
        std::memcpy(v, f.v.data(), f.v.size());
        return kStatusOk;
    }
    int release() override { return kStatusOk; }
    const SourceInfo& info() const override { return info_; }
    bool can_seek() const override { return seekable_; }
    std::string_view error_text() const override { return {}; }

    std::vector<int> requests;
    std::map<int, int> failures;  // frame number -> status

  private:
    ClipRecipe recipe_;
    bool seekable_;
    int available_;
    SourceInfo info_;
};

// Each number in cuts is the first frame of a new scene. The 176x144 picture is 11 by 9
// macroblocks.
ClipRecipe still_clip(int frames, std::vector<int> cuts = {}) {
    ClipRecipe clip_recipe;
    clip_recipe.width = 176;
    clip_recipe.height = 144;
    clip_recipe.frames = frames;
    clip_recipe.pan_x_half = 0;  // only the small square moves: motion class 1
    clip_recipe.pan_y_half = 0;
    clip_recipe.cuts = std::move(cuts);
    return clip_recipe;
}

// Derives the sizes the input stage would otherwise supply, for planes with chroma halved both
// ways: 176 * 144 = 25344 luma samples, 6336 per chroma plane and 99 macroblocks.
EncoderSettings settings_for(const ClipRecipe& clip_recipe, int start_frame = 0) {
    EncoderSettings s;
    s.width = clip_recipe.width;
    s.height = clip_recipe.height;
    s.chroma_width = s.width / 2;
    s.chroma_height = s.height / 2;
    s.luma_size = s.width * s.height;
    s.chroma_size = s.luma_size / 4;
    s.mb_count = s.luma_size / 256;
    s.start_frame = start_frame;
    s.frame_count = clip_recipe.frames;
    // The end is inclusive, and the count is the whole clip whatever the start. A test that starts
    // later must shorten the range itself or it runs past the clip.
    s.end_frame = start_frame + clip_recipe.frames - 1;
    return s;
}

// The display position of the group's last reference picture, as the driver
// hands it back.
int last_reference_slot(const GroupDecision& d) {
    // The pattern follows from closed, m and n alone, so it can be rebuilt here. The scan runs
    // backwards and returns a slot, not a display position: a group whose last P is at display 11
    // gives 13.
    const GroupStructure g = build_group_structure(d.closed, d.m, d.n);
    for (int p = d.n - 1; p >= 0; --p) {
        if (g.pictures[p].type != PictureType::B) return g.pictures[p].slot();
    }
    return 2;
}

struct Group {
    int first;  // source frame of display position 0
    GroupDecision decision;
};

// The look-ahead over a fake or real source, with every collaborator it
// needs; with `read_ahead` it reads the next frames on a thread of its own.
class Rig {
  public:
    // Without read_ahead the reader is null and the look-ahead reads on the calling thread.
    Rig(EncoderSettings s, FrameSource& source, bool read_ahead = false)
        : settings(std::move(s)),
          reader(read_ahead ? std::make_unique<BackgroundTask>() : nullptr),
          lookahead({settings, kernels, source, frames, analysis, reading, status,
                     [this](int frame) { logged.push_back(frame); }, reader.get(), &gate}) {
        frames.set_picture_size(settings.width, settings.height);
        lookahead.prepare();
    }

    // Runs every group left to the end, the first from source frame `first`
    // on (the range's start when negative), checking that each group slot
    // holds the frame of its display position.
    std::vector<Group> run(const ClipRecipe& clip_recipe, bool check_planes = true,
                           int first = -1) {
        std::vector<Group> groups;
        // This only sets which frames the checks expect and what the groups are labelled with. It
        // doesn't move the look-ahead, so a caller that has already taken groups must pass the
        // frame it stands at.
        if (first < 0) first = settings.start_frame;
        for (;;) {
            const GroupDecision d = lookahead.next_group();
            if (d.n == 0) break;
            if (check_planes) {
                // Compared while the group is still current, before group_coded gives it back.
                // Display position p is in slot p + 2.
                for (int p = 0; p < d.n; ++p) expect_frame_in_slot(clip_recipe, first + p, p + 2);
            }
            groups.push_back({first, d});
            first += d.n;
            lookahead.group_coded(last_reference_slot(d));
            // Stops a look-ahead that never reports the end, so that the test fails on its results
            // instead of hanging.
            if (groups.size() > 10000) break;
        }
        return groups;
    }

    // Generates the frame again and compares all three planes byte for byte. The cast selects the
    // const overload of planes().
    void expect_frame_in_slot(const ClipRecipe& clip_recipe, int frame, int slot) {
        const clipgen::Frame f = clipgen::make_frame(clip_recipe, frame);
        const ConstFramePlanes p = static_cast<const FrameStore&>(frames).planes(slot);
        EXPECT_EQ(0, std::memcmp(p.y, f.y.data(), f.y.size())) << "frame " << frame;
        EXPECT_EQ(0, std::memcmp(p.u, f.u.data(), f.u.size())) << "frame " << frame;
        EXPECT_EQ(0, std::memcmp(p.v, f.v.data(), f.v.size())) << "frame " << frame;
    }

    // The order of these members matters: lookahead is initialized from the ones above it, so it
    // has to come last. It is then also destroyed first, while the reader and the frame store
    // still exist.
    EncoderSettings settings;
    DspKernels kernels = make_dsp_kernels(detect_cpu_features());
    FrameStore frames;
    FrameAnalysis analysis;
    // Nonzero lets the look-ahead read from the source. Tests set it to 0 to switch reading off,
    // even in the middle of a pass.
    std::atomic<std::int32_t> reading{1};
    testing::RecordingReport status;
    std::vector<int> logged;
    testing::OpenGate gate;
    std::unique_ptr<BackgroundTask> reader;
    LookAhead lookahead;
};

std::vector<int> lengths(const std::vector<Group>& groups) {
    std::vector<int> n;
    for (const Group& g : groups) n.push_back(g.decision.n);
    return n;
}

std::vector<bool> closed_flags(const std::vector<Group>& groups) {
    std::vector<bool> c;
    for (const Group& g : groups) c.push_back(g.decision.closed);
    return c;
}

std::vector<int> range(int first, int count) {
    std::vector<int> v(static_cast<std::size_t>(count));
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(LookAhead, CutTwentyFramesAheadSplitsTheDistance) {
    // A still scene cut at 20: split(2, 20) = 12, then the cut is 8 ahead and
    // the new scene starts a closed group.
    const ClipRecipe clip_recipe = still_clip(40, {20});
    ClipSource source(clip_recipe);
    Rig rig(settings_for(clip_recipe), source);
    const std::vector<Group> groups = rig.run(clip_recipe);
    // The second group takes all 8 frames up to the cut. The new scene also has 20 frames, so it
    // divides the same way into 12 and 8.
    EXPECT_EQ(lengths(groups), (std::vector<int>{12, 8, 12, 8}));
    EXPECT_EQ(closed_flags(groups), (std::vector<bool>{true, false, true, false}));
    for (const Group& g : groups) EXPECT_EQ(g.decision.m, 2);
    EXPECT_EQ(rig.lookahead.search_range_x(), 252);
    EXPECT_EQ(rig.lookahead.search_range_y(), 62);
}

TEST(LookAhead, ChapterMarkForcesAClosedGroupWithoutDetection) {
    // The hard cut at 5 goes unnoticed with detection off; the mark at 10
    // still starts a closed group.
    const ClipRecipe clip_recipe = still_clip(30, {5});
    ClipSource source(clip_recipe);
    EncoderSettings s = settings_for(clip_recipe);
    s.scene_change_detection = false;
    s.chapter_marks[10] = 1;
    Rig rig(s, source);
    const std::vector<Group> groups = rig.run(clip_recipe);
    // The mark is 10 frames ahead, which one group covers. The 20 frames after it then split into
    // 12 and 8, and the last group is open because nothing marks its start.
    EXPECT_EQ(lengths(groups), (std::vector<int>{10, 12, 8}));
    EXPECT_EQ(closed_flags(groups), (std::vector<bool>{true, true, false}));
}

TEST(LookAhead, ClosedGopsKeepsEveryGroupClosed) {
    const ClipRecipe clip_recipe = still_clip(40);
    ClipSource source(clip_recipe);
    EncoderSettings s = settings_for(clip_recipe);
    s.closed_gops = true;
    Rig rig(s, source);
    const std::vector<Group> groups = rig.run(clip_recipe, false);
    // The clip has no cut and no mark, so only the setting can close the groups after the first.
    // The expected vector takes its size from the result, which leaves the lengths unchecked.
    EXPECT_EQ(closed_flags(groups), std::vector<bool>(groups.size(), true));
}

TEST(LookAhead, OneFrameSourceGivesASingleIPicture) {
    const ClipRecipe clip_recipe = still_clip(1);
    ClipSource source(clip_recipe);
    Rig rig(settings_for(clip_recipe), source);
    const std::vector<Group> groups = rig.run(clip_recipe);
    ASSERT_EQ(groups.size(), 1u);
    const GroupDecision& d = groups[0].decision;
    EXPECT_EQ(d.n, 1);
    EXPECT_TRUE(d.closed);
    // The planned range was used up, which is not the same as the source running dry.
    EXPECT_FALSE(d.source_ended);
    EXPECT_EQ(display_pattern(build_group_structure(d.closed, d.m, d.n)), "I");
    EXPECT_EQ(source.requests, std::vector<int>{0});
}

TEST(LookAhead, LastGroupTakesTheFramesLeft) {
    struct Case {
        int frames;
        std::vector<int> expected;  // empty: only the total is known
    };
    const Case cases[] = {
        {2, {2}},         {5, {5}}, {17, {9, 8}},  // split(2, 17) = 9
        {31, {15, 9, 7}},                          // 15 of 30, then split(2, 16) = 9
        {47, {}},
    };
    for (const Case& c : cases) {
        const ClipRecipe clip_recipe = still_clip(c.frames);
        ClipSource source(clip_recipe);
        Rig rig(settings_for(clip_recipe), source);
        const std::vector<int> n = lengths(rig.run(clip_recipe, false));
        // The lengths must add up to the clip, so no frame is dropped or counted twice at a group
        // boundary.
        EXPECT_EQ(std::accumulate(n.begin(), n.end(), 0), c.frames);
        if (!c.expected.empty()) {
            EXPECT_EQ(n, c.expected) << c.frames;
        }
    }
}

TEST(LookAhead, LongClipReadsEveryFrameOnceInOrder) {
    // 200 frames from source frame 7 on: the ring wraps twice and never holds
    // more than 80 frames.
    const ClipRecipe clip_recipe = still_clip(207, {60, 133});
    ClipSource source(clip_recipe);
    EncoderSettings s = settings_for(clip_recipe, 7);
    // The recipe counts 207 frames from frame 0, but the range starts at 7, so it holds 200 frames
    // and ends at 7 + 200 - 1 = 206.
    s.frame_count = 200;
    s.end_frame = 206;
    Rig rig(s, source);

    const GroupDecision first = rig.lookahead.next_group();
    // The first call fills the whole ring, frames 7 to 86, before it decides on a group.
    EXPECT_EQ(source.requests, range(7, 80));
    // run() begins with next_group, so the group taken by hand has to be returned first. Its
    // length also gives the frame where run() continues.
    rig.lookahead.group_coded(last_reference_slot(first));
    std::vector<Group> groups = rig.run(clip_recipe, true, 7 + first.n);
    groups.insert(groups.begin(), {7, first});

    // One list of 7 to 206 shows that no frame is read twice, skipped, or asked for past the
    // range, even when the ring wraps.
    EXPECT_EQ(source.requests, range(7, 200));
    int total = 0;
    for (const Group& g : groups) total += g.decision.n;
    EXPECT_EQ(total, 200);
    // The cuts start closed groups.
    for (const Group& g : groups) {
        if (g.first == 60 || g.first == 133) {
            EXPECT_TRUE(g.decision.closed) << g.first;
        }
    }
    // The loop above passes if no group starts at a cut, so the two starts are checked for
    // separately.
    EXPECT_TRUE(
        std::any_of(groups.begin(), groups.end(), [](const Group& g) { return g.first == 60; }));
    EXPECT_TRUE(
        std::any_of(groups.begin(), groups.end(), [](const Group& g) { return g.first == 133; }));
}

// Activity as the design defines it, from scratch: 256 times the variance of
// each 16x16 luma block, divided by 256.
std::vector<std::int32_t> naive_activity(const clipgen::Frame& f, int width, int height) {
    // Blocks go left to right, then top to bottom, as the row sums in the next test need. A block
    // half 0 and half 2 has sum 256 and squares 512: (512 - 256 * 256 / 256) / 256 = 1. Both
    // divisions truncate, and the look-ahead must match exactly.
    std::vector<std::int32_t> out;
    for (int by = 0; by < height; by += 16) {
        for (int bx = 0; bx < width; bx += 16) {
            std::int64_t sum = 0;
            std::int64_t squares = 0;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const int v = f.y[static_cast<std::size_t>((by + y) * width + bx + x)];
                    sum += v;
                    squares += v * v;
                }
            }
            out.push_back(static_cast<std::int32_t>((squares - sum * sum / 256) / 256));
        }
    }
    return out;
}

TEST(LookAhead, AnalysisTravelsWithTheFrames) {
    ClipRecipe clip_recipe = still_clip(20);
    // The pan makes neighbouring frames differ over the whole picture, so the motion values have
    // something to measure.
    clip_recipe.pan_x_half = 6;
    ClipSource source(clip_recipe);
    Rig rig(settings_for(clip_recipe), source);
    const GroupDecision d = rig.lookahead.next_group();
    ASSERT_GT(d.n, 2);
    const int mb_columns = clip_recipe.width / 16;
    for (int p = 0; p < d.n; ++p) {
        const int slot = p + 2;
        const clipgen::Frame f = clipgen::make_frame(clip_recipe, p);
        const std::vector<std::int32_t> expected =
            naive_activity(f, clip_recipe.width, clip_recipe.height);
        const auto mb = rig.analysis.mb_activity(slot);
        ASSERT_EQ(mb.size(), expected.size());
        EXPECT_TRUE(std::equal(mb.begin(), mb.end(), expected.begin())) << "frame " << p;
        const auto rows = rig.analysis.row_activity(slot);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(clip_recipe.height / 16));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Row r starts at block r * 11 for this width, and its activity is the sum of its 11
            // blocks.
            const auto first = expected.begin() + static_cast<std::ptrdiff_t>(r) * mb_columns;
            EXPECT_EQ(rows[r], std::accumulate(first, first + mb_columns, 0));
        }
        // Motion: the mean absolute differences to the next frame, chroma
        // weighed four times, capped at 20.
        const clipgen::Frame g = clipgen::make_frame(clip_recipe, p + 1);
        // The weight is applied before the truncating division, and each plane is truncated on its
        // own before the sum. A chroma difference of 3168 over 6336 samples gives 4 * 3168 / 6336
        // = 2, where dividing first would give 0.
        auto mean = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                       int weight) {
            std::int64_t s = 0;
            for (std::size_t i = 0; i < a.size(); ++i) s += std::abs(a[i] - b[i]);
            return static_cast<int>(weight * s / static_cast<std::int64_t>(a.size()));
        };
        const int sum = mean(f.y, g.y, 1) + mean(f.u, g.u, 4) + mean(f.v, g.v, 4);
        EXPECT_EQ(rig.analysis.motion(slot), std::min(sum, 20)) << "frame " << p;
    }
}

TEST(LookAhead, GroupCodedKeepsTheLastReferenceInSlotOne) {
    ClipRecipe clip_recipe = still_clip(30);
    clip_recipe.pan_x_half = 4;
    ClipSource source(clip_recipe);
    Rig rig(settings_for(clip_recipe), source);
    const GroupDecision d = rig.lookahead.next_group();
    ASSERT_GT(d.m, 0);
    const int slot = last_reference_slot(d);
    // Copied by value because group_coded may change the storage behind mb_activity, and the old
    // values are needed for the comparison afterwards.
    const std::vector<std::int32_t> activity(rig.analysis.mb_activity(slot).begin(),
                                             rig.analysis.mb_activity(slot).end());
    const std::int32_t motion = rig.analysis.motion(slot);
    rig.lookahead.group_coded(slot);
    // The range starts at frame 0 and this is the first group, so slot - 2 is the source frame as
    // well as the display position.
    rig.expect_frame_in_slot(clip_recipe, slot - 2, kAnchorSlot);
    EXPECT_TRUE(std::equal(activity.begin(), activity.end(),
                           rig.analysis.mb_activity(kAnchorSlot).begin()));
    EXPECT_EQ(rig.analysis.motion(kAnchorSlot), motion);
    // The anchor survives the next group being handed over.
    const GroupDecision next = rig.lookahead.next_group();
    // An open group is the case that matters: its leading B-pictures refer to slot 1, so handing
    // over the new group must not overwrite it.
    EXPECT_FALSE(next.closed);
    rig.expect_frame_in_slot(clip_recipe, slot - 2, kAnchorSlot);
}

TEST(LookAhead, LastFrameHasNoSuccessor) {
    // Flat frames whose V plane steps by 10 at the cut: the last pair differs by
    // dV = 4 * 10 = 40 only, so the last frame's metric is 40 - 3.
    struct Case {
        bool detection;
        bool mark_last;
        std::int32_t metric;
    };
    // Detection off gives 0, but a chapter mark forces the cut metric even then.
    const Case cases[] = {{true, false, 37}, {false, false, 0}, {false, true, kForcedCutMetric}};
    for (const Case& c : cases) {
        ClipRecipe clip_recipe = still_clip(5, {4});
        clip_recipe.pattern = clipgen::Pattern::flat;
        ClipSource source(clip_recipe);
        EncoderSettings s = settings_for(clip_recipe);
        s.scene_change_detection = c.detection;
        if (c.mark_last) s.chapter_marks[4] = 1;
        Rig rig(s, source);
        GroupDecision d = rig.lookahead.next_group();
        int first = 0;
        // Steps on until the current group contains frame 4, since only the current group's slots
        // can be inspected. If that group starts at frame 3, frame 4 is in slot 4 - 3 + 2 = 3.
        while (first + d.n < 5) {
            first += d.n;
            rig.lookahead.group_coded(last_reference_slot(d));
            d = rig.lookahead.next_group();
        }
        const int slot = 4 - first + 2;
        EXPECT_EQ(rig.analysis.scene_metric(slot), c.metric) << c.detection << c.mark_last;
        // Motion doesn't depend on detection or marks: the difference of 40 is capped at 20 in all
        // three cases.
        EXPECT_EQ(rig.analysis.motion(slot), 20);
    }
}

// Every failed frame reaches the job, log or no log, so the job can count it.
TEST(LookAhead, ReadErrorIsReportedAndReadingGoesOn) {
    const ClipRecipe clip_recipe = still_clip(12);
    ClipSource source(clip_recipe);
    source.failures[5] = kStatusAvisynthFrameError;
    source.failures[9] = kStatusY4mBadFrameHeader;
    EncoderSettings s = settings_for(clip_recipe);
    // The input kind chooses the wording of the message, not the status: frame 9 fails with a Y4M
    // status and is still reported as an Avisynth error.
    s.input_kind = InputKind::avs;
    Rig rig(s, source);
    const std::vector<Group> groups = rig.run(clip_recipe, false);
    // This source can seek, so a bad frame costs only itself; the frames after 5 and 9 are still
    // read and the group lengths still add up to 12.
    EXPECT_EQ(source.requests, range(0, 12));
    const std::vector<int> n = lengths(groups);
    EXPECT_EQ(std::accumulate(n.begin(), n.end(), 0), 12);
    EXPECT_EQ(rig.status.messages,
              (std::vector<std::string>{" pass 1, Avisynth error in frame       5",
                                        " pass 1, Avisynth error in frame       9"}));
    EXPECT_EQ(rig.logged, (std::vector<int>{5, 9}));
}

// Reading ahead on another thread while a group is coded changes nothing the
// pass sees: the groups, the frames in their slots, the frames asked for and
// the read errors, reported in order on the pass worker.
TEST(LookAhead, ReadingAheadOnAnotherThreadChangesNothing) {
    struct Case {
        int frames;
        std::vector<int> cuts;
        std::vector<int> failing;
        bool stream;
    };
    // Failures 81 and 82 lie beyond the first fill of 80 frames, so they occur while the ring is
    // being refilled. The second case is a stream that breaks at frame 40, and the third is so
    // short that the first fill takes everything.
    const Case cases[] = {
        {200, {60, 133}, {5, 81, 82, 150}, false}, {95, {}, {40}, true}, {3, {}, {}, false}};
    for (const Case& c : cases) {
        const ClipRecipe clip_recipe = still_clip(c.frames, c.cuts);
        std::vector<std::vector<Group>> groups;
        std::vector<std::vector<std::string>> messages;
        std::vector<std::vector<int>> requests;
        // Index 0 holds the results without a reader thread and index 1 those with it.
        for (bool read_ahead : {false, true}) {
            ClipSource source(clip_recipe, !c.stream);
            for (int f : c.failing) source.failures[f] = kStatusAvisynthFrameError;
            EncoderSettings s = settings_for(clip_recipe);
            s.input_kind = InputKind::avs;
            Rig rig(s, source, read_ahead);
            // Planes are compared only when no read fails, because a failed frame's slot doesn't
            // hold the clip's picture.
            groups.push_back(rig.run(clip_recipe, c.failing.empty()));
            messages.push_back(rig.status.messages);
            requests.push_back(source.requests);
        }
        EXPECT_EQ(lengths(groups[1]), lengths(groups[0])) << c.frames;
        EXPECT_EQ(closed_flags(groups[1]), closed_flags(groups[0])) << c.frames;
        EXPECT_EQ(messages[1], messages[0]) << c.frames;
        EXPECT_EQ(requests[1], requests[0]) << c.frames;
        // Two empty message lists would compare equal, so this makes sure the planned failures
        // were reported at all.
        EXPECT_FALSE(messages[0].empty() && !c.failing.empty()) << c.frames;
    }
}

TEST(LookAhead, DisabledReadingAdvancesWithoutReading) {
    const ClipRecipe clip_recipe = still_clip(100);
    ClipSource source(clip_recipe);
    Rig rig(settings_for(clip_recipe), source);
    rig.reading = 0;
    const std::vector<int> n = lengths(rig.run(clip_recipe, false));
    // The source is never touched, yet the position advances as usual and the groups still cover
    // all 100 frames.
    EXPECT_TRUE(source.requests.empty());
    EXPECT_EQ(std::accumulate(n.begin(), n.end(), 0), 100);

    // Switched off after the first group: nothing past the first fill is read.
    ClipSource second(clip_recipe);
    Rig rig2(settings_for(clip_recipe), second);
    const GroupDecision first = rig2.lookahead.next_group();
    rig2.lookahead.group_coded(last_reference_slot(first));
    // group_coded has already run with reading on. That the requests stay at 0 to 79 also shows
    // that, without a reader thread, it reads nothing itself.
    rig2.reading = 0;
    const std::vector<int> rest = lengths(rig2.run(clip_recipe, false));
    EXPECT_EQ(second.requests, range(0, 80));
    EXPECT_EQ(std::accumulate(rest.begin(), rest.end(), first.n), 100);
}

TEST(LookAhead, StreamEndEndsTheRange) {
    // A stream planned as 1000 frames that holds 25: the groups take the 25
    // and only the last one says the source ended.
    const ClipRecipe clip_recipe = still_clip(25);
    ClipSource source(clip_recipe, false, 25);
    EncoderSettings s = settings_for(clip_recipe);
    s.frame_count = 1000;
    s.end_frame = 999;
    Rig rig(s, source);
    const std::vector<Group> groups = rig.run(clip_recipe);
    const std::vector<int> n = lengths(groups);
    EXPECT_EQ(std::accumulate(n.begin(), n.end(), 0), 25);
    for (std::size_t k = 0; k < groups.size(); ++k) {
        EXPECT_EQ(groups[k].decision.source_ended, k + 1 == groups.size()) << k;
    }
    // Frame 25 is the extra request, the one answered with the end of input; nothing is asked for
    // after it.
    EXPECT_EQ(source.requests, range(0, 26));
    EXPECT_TRUE(rig.status.messages.empty());  // the end is no error
    // run() has already received a length of 0, so this checks that the end is repeated on a
    // further call.
    EXPECT_EQ(rig.lookahead.next_group().n, 0);
}

TEST(LookAhead, BrokenStreamIsReportedAndEndsTheRange) {
    const ClipRecipe clip_recipe = still_clip(20);
    ClipSource source(clip_recipe, false);
    source.failures[10] = kStatusY4mBadFrameHeader;
    EncoderSettings s = settings_for(clip_recipe);
    s.input_kind = InputKind::y4m;
    s.log_enabled = true;
    Rig rig(s, source);
    const std::vector<Group> groups = rig.run(clip_recipe);
    EXPECT_EQ(lengths(groups), std::vector<int>{10});
    EXPECT_TRUE(groups.back().decision.source_ended);
    // Frame 10 fails and is the last one requested. Unlike a seekable source, a stream isn't read
    // past a bad frame, so the ten frames before it form the only group.
    EXPECT_EQ(source.requests, range(0, 11));
    EXPECT_EQ(rig.status.messages,
              std::vector<std::string>{" pass 1, YUV4MPEG2 error in frame      10"});
    EXPECT_EQ(rig.logged, std::vector<int>{10});
}

TEST(LookAhead, PrepareStartsThePassAgain) {
    const ClipRecipe clip_recipe = still_clip(40, {20});
    ClipSource source(clip_recipe);
    Rig rig(settings_for(clip_recipe), source);
    const std::vector<int> first = lengths(rig.run(clip_recipe, false));
    // Called after the range has ended, it must rewind to the first frame and forget the earlier
    // groups. The requests are cleared so that the second pass is counted alone.
    rig.lookahead.prepare();
    source.requests.clear();
    EXPECT_EQ(lengths(rig.run(clip_recipe)), first);
    EXPECT_EQ(source.requests, range(0, 40));
}

TEST(LookAhead, ReadsAY4mFile) {
    std::string dir = (std::filesystem::temp_directory_path() / "vomex_lookahead_XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the string's own buffer, so dir then holds the real path.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/clip.y4m";
    ClipRecipe clip_recipe = still_clip(40, {20});
    ASSERT_TRUE(clipgen::write_y4m(path, clip_recipe));

    Y4mSource source;
    ASSERT_EQ(load_and_open(source, path), kStatusOk);
    Rig rig(settings_for(clip_recipe), source);
    const std::vector<Group> groups = rig.run(clip_recipe);
    // The same recipe served from memory gives these groups too, so reading from a file changes no
    // decision.
    EXPECT_EQ(lengths(groups), (std::vector<int>{12, 8, 12, 8}));
    EXPECT_EQ(closed_flags(groups), (std::vector<bool>{true, false, true, false}));
    // The source is released before its file is deleted.
    source.release();
    std::filesystem::remove_all(dir);
}

TEST(SceneMetric, PlaneDifferencesWeighChromaFourTimes) {
    std::vector<std::uint8_t> ay(256, 10), by(256, 13), au(64, 100), bu(64, 90), av(64, 7),
        bv(64, 7);
    const PlaneDifferences d =
        plane_differences(portable_dsp_kernels(), {ay.data(), au.data(), av.data()},
                          {by.data(), bu.data(), bv.data()}, 256, 64);
    // Luma is |10 - 13| = 3 with weight 1, and U is |100 - 90| * 4 = 40. The sum of 43 is capped
    // at 20, while 1 + 2 + 3 = 6 passes unchanged.
    EXPECT_EQ(d.y, 3);
    EXPECT_EQ(d.u, 40);
    EXPECT_EQ(d.v, 0);
    EXPECT_EQ(motion_of(d), 20);
    EXPECT_EQ(motion_of({1, 2, 3}), 6);
}

TEST(SceneMetric, HistoryMarksTheFrameAfterAJump) {
    // Worked by hand from (h0, h1, h2) of the luma plane; chroma stays at 1.
    struct Step {
        int y;
        std::int32_t metric;
    };
    // The worked values add the distance of h1 from each neighbour, divided by that neighbour: (1,
    // 2, 3) gives 1/1 + 1/3, which rounds to 1. In the last step the difference 0 enters as 1, so
    // it can't become a zero divisor.
    const Step steps[] = {
        {1, 0},   // (1, 1, 1)
        {30, 1},  // (1, 1, 30): 29/30
        {1, 58},  // (1, 30, 1): 29 + 29, the jump's frame
        {1, 1},   // (30, 1, 1): 29/30
        {2, 1},   // (1, 1, 2): 1/2 rounds away from zero
        {3, 1},   // (1, 2, 3): 1 + 1/3
        {3, 1},   // (2, 3, 3): 1/2
        {0, 2},   // (3, 3, 1): 2
    };
    SceneHistory history;
    for (const Step& s : steps) EXPECT_EQ(history.push({s.y, 0, 0}), s.metric) << s.y;
}

TEST(SceneMetric, FirstDifferenceFillsTheHistory) {
    // Steady motion from the first frame on is no cut: (10, 10, 10) twice,
    // then (10, 10, 40): 30/40 rounds to 1.
    SceneHistory history;
    for (int pass = 0; pass < 2; ++pass) {
        // If the history began with ones, this push would give (1, 1, 10), and 9/10 would round to
        // 1 instead of 0.
        EXPECT_EQ(history.push({10, 8, 4}), 0);
        EXPECT_EQ(history.push({10, 8, 4}), 0);
        EXPECT_EQ(history.push({40, 8, 4}), 1);
        // Without the reset, the second round would begin with (10, 40, 10), which gives 3 + 3 = 6
        // for luma and not 0.
        history.reset();
    }
}

}  // namespace
}  // namespace vomex

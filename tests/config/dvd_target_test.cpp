// The DVD planner: which aspect code and picture area each source geometry
// gets, which rates each system takes, relabels or refuses, and the field
// order it takes from the source.
#include "config/dvd_target.h"

#include <gtest/gtest.h>

#include "config/setup_status.h"

namespace vomex {
namespace {

// The defaults describe square samples at 25 fps, progressive, so a case spells out only what
// departs from that. Values go in by position: a case that names the interlace must also state
// sample aspect and rate, and the order must stay that of SourceGeometry.
SourceGeometry source(int width, int height, int sar_num = 1, int sar_den = 1, int rate_num = 25,
                      int rate_den = 1, SourceInterlace interlace = SourceInterlace::progressive) {
    return {width, height, sar_num, sar_den, rate_num, rate_den, interlace};
}

// Only the system is set. The rest keeps the EncoderSettings defaults, and tests change fields on
// the returned copy before planning.
EncoderSettings dvd(DvdSystem system) {
    EncoderSettings s;
    s.dvd = system;
    return s;
}

// The codes are 2 for 4:3, 3 for 16:9 and 0 for neither. The tolerance is relative to the nominal
// ratio: a factor of 1.0099 still matches while 1.0101 does not, and 1.25 fails because it lies
// 6.25 % below 4:3.
TEST(DvdTarget, AspectCodeWithinOnePercent) {
    EXPECT_EQ(dvd_aspect_code_of(4.0 / 3.0), 2);
    EXPECT_EQ(dvd_aspect_code_of(4.0 / 3.0 * 1.0099), 2);
    EXPECT_EQ(dvd_aspect_code_of(16.0 / 9.0), 3);
    // 704/400 is 1.76, which is 0.99 times 16/9, so this value sits right on the limit. The
    // comparison has to accept the limit itself despite floating-point rounding.
    EXPECT_EQ(dvd_aspect_code_of(704.0 / 400.0), 3);  // 1 % under 16:9
    EXPECT_EQ(dvd_aspect_code_of(16.0 / 9.0 * 1.0101), 0);
    EXPECT_EQ(dvd_aspect_code_of(1.25), 0);
    EXPECT_EQ(dvd_aspect_code_of(2.35), 0);
    // The sample aspect multiplies the storage aspect: 720 * 16 / (576 * 15) = 11520 / 8640 = 4/3.
    EXPECT_DOUBLE_EQ(display_aspect(720, 576, 16, 15), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(display_aspect(640, 480, 0, 0), 4.0 / 3.0);  // unknown: square
}

// The exact size follows from the display aspect, then snaps to a multiple of 16 where that costs
// at most 1 % of the aspect. Pillarboxed square: 720 * 1 / (4/3) = 540 wide, taken as 544, which
// is 0.7 % off.
TEST(DvdTarget, PictureAreaKeepsTheDisplayAspect) {
    struct Case {
        const char* what;
        DvdSystem system;
        SourceGeometry g;
        int aspect_code;
        PictureArea picture;
    };
    const SourceInterlace tff = SourceInterlace::top_field_first;
    const Case cases[] = {
        {"1080p fills 16:9", DvdSystem::pal, source(1920, 1080), 3, {0, 0, 720, 576}},
        {"720p fills 16:9",
         DvdSystem::ntsc,
         source(1280, 720, 1, 1, 30000, 1001),
         3,
         {0, 0, 720, 480}},
        {"640x480 fills 4:3", DvdSystem::pal, source(640, 480), 2, {0, 0, 720, 576}},
        {"704x400 is 16:9 within 1 %", DvdSystem::pal, source(704, 400), 3, {0, 0, 720, 576}},
        {"anamorphic 4:3", DvdSystem::pal, source(720, 576, 16, 15), 2, {0, 0, 720, 576}},
        {"anamorphic 16:9",
         DvdSystem::ntsc,
         source(720, 480, 32, 27, 30000, 1001),
         3,
         {0, 0, 720, 480}},
        // 435.2 exact lines; 432 is within 1 % and both bars are whole macroblocks.
        {"2.35:1 letterboxed on macroblock rows",
         DvdSystem::pal,
         source(1920, 816),
         3,
         {0, 64, 720, 432}},
        {"2.35:1 letterboxed by fields",
         DvdSystem::pal,
         source(1920, 816, 1, 1, 25, 1, tff),
         3,
         {0, 64, 720, 432}},
        // 362.7 exact lines: the nearest macroblock height is 1.5 % off.
        {"2.35:1 on NTSC keeps its exact height",
         DvdSystem::ntsc,
         source(1920, 816, 1, 1, 30000, 1001),
         3,
         {0, 58, 720, 362}},
        {"square pillarboxed into 4:3", DvdSystem::pal, source(480, 480), 2, {80, 0, 544, 576}},
        {"portrait pillarboxed into 4:3",
         DvdSystem::pal,
         source(1080, 1920),
         2,
         {208, 0, 304, 576}},
        // 3:2 lies nearer 4:3 than 16:9.
        {"3:2 letterboxed into 4:3", DvdSystem::pal, source(720, 480), 2, {0, 32, 720, 512}},
    };
    for (const Case& c : cases) {
        const DvdPlan plan = plan_dvd_target(dvd(c.system), c.g);
        // A refused plan has no picture area worth comparing, so the test stops here and prints
        // the planner's own detail.
        ASSERT_EQ(plan.status, 0) << c.what << plan.detail;
        EXPECT_EQ(plan.aspect_ratio_code, c.aspect_code) << c.what;
        const PictureArea& p = plan.scale.picture;
        EXPECT_EQ(p.x, c.picture.x) << c.what;
        EXPECT_EQ(p.y, c.picture.y) << c.what;
        EXPECT_EQ(p.width, c.picture.width) << c.what;
        EXPECT_EQ(p.height, c.picture.height) << c.what;
        // The coded frame keeps its full size however small the picture is; the bars lie inside
        // it.
        EXPECT_EQ(plan.scale.frame_width, 720) << c.what;
        EXPECT_EQ(plan.scale.frame_height, dvd_limits(c.system).height) << c.what;
    }
}

// One settings object runs through all the steps, so each field changed for a step has to be put
// back before a later step relies on it. The crop is given as left, top, right, bottom.
TEST(DvdTarget, CropComesFirstAndNarrowSizesKeepTheAspect) {
    EncoderSettings s = dvd(DvdSystem::pal);
    // 1920x1080 with 240-sample pillars cut away is 1440x1080: 4:3.
    s.crop = {240, 0, 240, 0};
    DvdPlan plan = plan_dvd_target(s, source(1920, 1080));
    ASSERT_EQ(plan.status, 0);
    EXPECT_EQ(plan.aspect_ratio_code, 2);
    // The crop is handed on as a rectangle in source samples: it starts at 240 and is 1920 - 240 -
    // 240 = 1440 wide.
    EXPECT_EQ(plan.scale.crop.x, 240);
    EXPECT_EQ(plan.scale.crop.width, 1440);
    EXPECT_NE(plan.target_text.find("cropped to 1440x1080"), std::string::npos) << plan.target_text;

    s.crop = {0, 0, 0, 0};
    // At half width the picture still fills the frame and the code stays 16:9. The shape of the
    // samples takes up the difference, so fewer columns must not be read as a narrower picture.
    s.dvd_width = 352;
    plan = plan_dvd_target(s, source(1920, 1080));
    EXPECT_EQ(plan.scale.frame_width, 352);
    EXPECT_EQ(plan.scale.picture.width, 352);
    EXPECT_EQ(plan.aspect_ratio_code, 3);

    s.dvd_width = 720;
    // A given aspect states the source's display aspect: this 1080p is 4:3.
    s.aspect_origin = AspectOrigin::given;
    // By its sample count this source is 16:9, which would give code 3. The stated 4:3 replaces
    // that ratio, so the picture fills the 4:3 frame without bars.
    s.aspect_ratio_code = 2;
    plan = plan_dvd_target(s, source(1920, 1080));
    EXPECT_EQ(plan.aspect_ratio_code, 2);
    EXPECT_EQ(plan.scale.picture.width, 720);
    // The stated aspect must not carry over into the crop cases below.
    s.aspect_origin = AspectOrigin::default_value;

    // A cut of a single column is refused even though the source is progressive.
    s.crop = {1, 0, 0, 0};
    EXPECT_EQ(plan_dvd_target(s, source(1920, 1080)).status, kStatusDvdPicture);
    s.crop = {0, 2, 0, 0};  // an interlaced source needs multiples of 4
    EXPECT_EQ(
        plan_dvd_target(s, source(1920, 1080, 1, 1, 25, 1, SourceInterlace::bottom_field_first))
            .status,
        kStatusDvdPicture);
    // 960 from the left and 960 from the right use up all 1920 columns, so no picture is left.
    s.crop = {960, 0, 960, 0};
    EXPECT_EQ(plan_dvd_target(s, source(1920, 1080)).status, kStatusDvdPicture);
}

// A rate is taken as it is, relabelled to the nearby rate over 1001, or refused. Film rates on
// NTSC stay coded at 24000/1001 and set the pulldown flag instead of changing the coded rate.
TEST(DvdTarget, RatesTakenRelabelledOrRefused) {
    struct Case {
        DvdSystem system;
        int num, den;
        SourceInterlace interlace;
        int status;
        int coded_num, coded_den;
        bool pulldown;
        bool warned;
        const char* hint;  // part of the refusal's detail
    };
    const auto p = SourceInterlace::progressive;
    const auto t = SourceInterlace::top_field_first;
    // The refusals depend on system, rate and interlace together: 24000/1001 passes on NTSC when
    // progressive, but is refused with fields, where the hint points to deinterlacing first. A
    // rate that suits the other system gets that system as its hint.
    const Case cases[] = {
        {DvdSystem::pal, 25, 1, p, 0, 25, 1, false, false, ""},
        {DvdSystem::pal, 25, 1, t, 0, 25, 1, false, false, ""},
        {DvdSystem::ntsc, 30000, 1001, t, 0, 30000, 1001, false, false, ""},
        {DvdSystem::ntsc, 30, 1, p, 0, 30000, 1001, false, true, ""},
        {DvdSystem::ntsc, 24000, 1001, p, 0, 24000, 1001, true, false, ""},
        {DvdSystem::ntsc, 24, 1, p, 0, 24000, 1001, true, true, ""},
        {DvdSystem::pal, 50, 1, p, kStatusDvdFrameRate, 0, 0, false, false, "fps=25"},
        {DvdSystem::ntsc, 60000, 1001, p, kStatusDvdFrameRate, 0, 0, false, false,
         "fps=30000/1001"},
        {DvdSystem::pal, 24000, 1001, p, kStatusDvdFrameRate, 0, 0, false, false, "-dvd ntsc"},
        {DvdSystem::pal, 30000, 1001, t, kStatusDvdFrameRate, 0, 0, false, false, "-dvd ntsc"},
        {DvdSystem::ntsc, 25, 1, p, kStatusDvdFrameRate, 0, 0, false, false, "-dvd pal"},
        {DvdSystem::ntsc, 24000, 1001, t, kStatusDvdFrameRate, 0, 0, false, false, "yadif"},
        {DvdSystem::pal, 15, 1, p, kStatusDvdFrameRate, 0, 0, false, false, "fps=25"},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.num) + "/" + std::to_string(c.den);
        const DvdPlan plan =
            plan_dvd_target(dvd(c.system), source(1280, 720, 1, 1, c.num, c.den, c.interlace));
        ASSERT_EQ(plan.status, c.status) << what << plan.detail;
        // Refused rows hold zeros for the coded rate, which are only fillers, so the comparisons
        // below must be skipped for them.
        if (c.status != 0) {
            EXPECT_NE(plan.detail.find(c.hint), std::string::npos) << what << plan.detail;
            continue;
        }
        EXPECT_EQ(plan.frame_rate_num, c.coded_num) << what;
        EXPECT_EQ(plan.frame_rate_den, c.coded_den) << what;
        EXPECT_EQ(plan.pulldown, c.pulldown) << what;
        // Rows not marked as warned must produce no warning at all, whatever its subject.
        EXPECT_EQ(!plan.warnings.empty(), c.warned) << what;
        if (c.warned) {
            // 30 against 30000/1001 is a ratio of 1.001, and 24 against 24000/1001 is the same,
            // hence one figure for both.
            EXPECT_NE(plan.warnings[0].find("0.1 %"), std::string::npos) << plan.warnings[0];
        }
    }
}

// A program stream slows its audio with the video, so the relabelled rate
// asks nothing of the user there; the elementary stream's audio is theirs.
TEST(DvdTarget, SlowedAudioWarnedOnlyForAnElementaryStream) {
    struct Case {
        int num;
        const char* output;
        bool warned;
    };
    // The kind of stream is told by the extension of the output name, in either case: film.VOB
    // counts as a program stream, while .m2v and .mpv count as elementary. The last row already
    // has the exact rate, so nothing is slowed.
    const Case cases[] = {
        {30, "film.m2v", true},  {24, "film.m2v", true}, {30, "film.mpg", false},
        {24, "film.VOB", false}, {30, "film.mpv", true}, {24000, "film.mpg", false},
    };
    for (const Case& c : cases) {
        EncoderSettings s = dvd(DvdSystem::ntsc);
        s.output_path = c.output;
        // 24000 stands for 24000/1001; the small values are whole rates that the planner has to
        // relabel.
        const int den = c.num == 24000 ? 1001 : 1;
        const DvdPlan plan = plan_dvd_target(s, source(1280, 720, 1, 1, c.num, den));
        ASSERT_EQ(plan.status, 0) << c.output << plan.detail;
        EXPECT_EQ(!plan.warnings.empty(), c.warned) << c.num << " " << c.output;
    }
}

TEST(DvdTarget, FieldsFromTheSource) {
    struct Case {
        SourceInterlace interlace;
        bool asked_interlaced;
        bool interlaced;
        FieldOrder order;
        const char* shown;
    };
    // A source that states its interlace decides, whatever the user asked for. Only when it is
    // unknown does the user's wish count, and the field order then stays at the settings' default,
    // top first.
    const Case cases[] = {
        {SourceInterlace::top_field_first, false, true, FieldOrder::top,
         "interlaced TFF from the source"},
        {SourceInterlace::bottom_field_first, false, true, FieldOrder::bottom,
         "interlaced BFF from the source"},
        {SourceInterlace::progressive, true, false, FieldOrder::top, "progressive"},
        {SourceInterlace::unknown, false, false, FieldOrder::top, "progressive"},
        {SourceInterlace::unknown, true, true, FieldOrder::top, "interlaced TFF"},
    };
    for (const Case& c : cases) {
        EncoderSettings s = dvd(DvdSystem::pal);
        s.interlaced = c.asked_interlaced;
        const DvdPlan plan = plan_dvd_target(s, source(1920, 1080, 1, 1, 25, 1, c.interlace));
        ASSERT_EQ(plan.status, 0);
        EXPECT_EQ(plan.interlaced, c.interlaced) << c.shown;
        // Scaling has to follow the same decision as coding: scaling an interlaced frame as a
        // whole would blend lines from two moments in time.
        EXPECT_EQ(plan.scale.by_fields, c.interlaced) << c.shown;
        EXPECT_EQ(plan.field_order, c.order) << c.shown;
        EXPECT_EQ(plan.target_text,
                  std::string("DVD PAL, 720x576 16:9 from 1920x1080 (scaled), ") + c.shown);
        // Asking for fields the source does not have is answered.
        const bool overruled = c.asked_interlaced && !c.interlaced;
        // The count is exact, so the overruled request gives one warning and the other rows stay
        // silent.
        EXPECT_EQ(plan.warnings.size(), overruled ? 1u : 0u) << c.shown;
    }
}

}  // namespace
}  // namespace vomex

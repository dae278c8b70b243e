/*
 * Pins the arithmetic and decisions that turn user settings into the values an encoder works with:
 * header codes, bitrate limits, picture sizes, frame counts, input kinds and setup statuses. Most
 * checks feed a table of inputs to one function that returns its result; set_picture_sizes instead
 * writes its results back into the EncoderSettings it is given. The last test fixes the defaults
 * from which the other tests' settings objects start.
 */
#include "config/settings_derivation.h"

#include <gtest/gtest.h>

#include <string_view>

#include "config/encoder_settings.h"
#include "config/setup_status.h"

namespace vomex {
namespace {

TEST(FrameRateCode, MatchesTheMpeg2TableWithinTheTolerance) {
    struct Case {
        int num, den, code;
    };
    // Code 0 means that no table rate is near enough, and a zero numerator or denominator ends
    // there too. The closest table rates, 24000/1001 and 24, are about 0.024 apart, more than
    // twice the tolerance, so a rate cannot match two codes.
    const Case cases[] = {
        {24000, 1001, 1}, {24, 1, 2},       {25, 1, 3},       {30000, 1001, 4},
        {2997, 100, 4},  // 29.97 exactly is within 0.01 of 30000/1001
        {30, 1, 5},       {50, 1, 6},       {60000, 1001, 7}, {5994, 100, 7},
        {60, 1, 8},       {24009, 1000, 2},  // 0.009 away
        {2401, 100, 0},                      // 0.01 away is not closer than the tolerance
        {15, 1, 0},       {12, 1, 0},       {25, 0, 0},       {0, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame_rate_code_for(frame_rate_of(c.num, c.den)), c.code)
            << c.num << "/" << c.den;
    }
}

TEST(BitrateBounds, SetupAndBiasedValues) {
    // min = b - trunc((b/m)^1.2 (m - b)); at least trunc(b / 2.4); then moved
    // by p percent of (b - min), and the maximum by p percent of (m - b).
    // 0.625^1.2 = 0.5689259..., times 3,000,000 = 1,706,777.9.
    struct Case {
        std::int32_t b, m;
        int p;
        std::int32_t min, max;
    };
    // A bias of 50 moves both limits halfway towards b: the minimum rises by 1706778 / 2 = 853389
    // to 4146611, and the maximum falls by 1500000 to 6500000. With b above m the factor (m - b)
    // is negative, so subtracting the term raises the minimum above b.
    const Case cases[] = {
        {5000000, 8000000, 0, 3293222, 8000000},
        {5000000, 8000000, 50, 3293222 + (5000000 - 3293222) / 2, 6500000},
        {8000000, 8000000, 0, 8000000, 8000000},
        // b above m (possible from the command line): the bound lies above b.
        {9000000, 6000000, 0, 13880122, 6000000},
        {4000000, 9800000, 25, 2515808, 8350000},
    };
    for (const Case& c : cases) {
        const BitrateBounds bounds = bitrate_bounds(c.b, c.m, c.p);
        EXPECT_EQ(bounds.min_bitrate, c.min) << c.b << " " << c.m << " " << c.p;
        EXPECT_EQ(bounds.max_bitrate, c.max) << c.b << " " << c.m << " " << c.p;
    }
    EXPECT_EQ(minimum_bitrate(5000000, 8000000), 3293222);
}

TEST(BitrateBounds, NonsenseInputsGiveDefinedValues) {
    // A maximum of 0 or a negative rate must not reach an undefined conversion
    // (the sanitizer build catches one); the values themselves are not used.
    const std::int32_t rates[] = {-5000000, -1, 0, 1, 5000000, INT32_MAX, INT32_MIN};
    // The pairs include a zero divisor, negative ratios, for which a fractional power is not a
    // number, and INT32_MIN with INT32_MAX, whose difference does not fit in 32 bits.
    for (std::int32_t b : rates) {
        for (std::int32_t m : rates) {
            const BitrateBounds bounds = bitrate_bounds(b, m, 100);
            (void)bounds;
        }
    }
    EXPECT_EQ(bitrate_bounds(0, 0, 0).min_bitrate, 0);
}

TEST(BitrateClass, BoundariesOfBitsPerMacroblock) {
    const int mb = 1620;  // 720 x 576
    struct Case {
        std::int32_t bitrate;
        int mb_count, cls;
    };
    // Each limit belongs to the class above it: 648 * 1620 = 1049760 bits per second is class 2,
    // and one bit less is class 1. The last case gives 1800000 / 1350 = 1333, between 1265 and
    // 2161, hence class 4.
    const Case cases[] = {
        {648 * mb - 1, mb, 1},  {648 * mb, mb, 2},  {950 * mb - 1, mb, 2},  {950 * mb, mb, 3},
        {1265 * mb - 1, mb, 3}, {1265 * mb, mb, 4}, {2161 * mb - 1, mb, 4}, {2161 * mb, mb, 5},
        {3087 * mb - 1, mb, 5}, {3087 * mb, mb, 6}, {8000000, mb, 6},  // r = 4938
        {1800000, 1350, 4},                                            // 720 x 480: r = 1333
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bitrate_class_for(c.bitrate, c.mb_count), c.cls) << c.bitrate;
    }
}

TEST(BitrateThreshold, OnlyForFullSizePictures) {
    EXPECT_EQ(bitrate_threshold_for(720, 576), 400000);
    EXPECT_EQ(bitrate_threshold_for(704, 480), 400000);
    // Both dimensions have to qualify: being one macroblock (16 pixels) short in width or in
    // height already gives 0.
    EXPECT_EQ(bitrate_threshold_for(688, 576), 0);
    EXPECT_EQ(bitrate_threshold_for(720, 464), 0);
    EXPECT_EQ(bitrate_threshold_for(352, 288), 0);
}

TEST(HeaderValues, BitRateValueRoundsUpTo400BitUnits) {
    EXPECT_EQ(bit_rate_value(9800000), 24500);
    EXPECT_EQ(bit_rate_value(9800001), 24501);
    EXPECT_EQ(bit_rate_value(8000000), 20000);
    EXPECT_EQ(bit_rate_value(1), 1);
    // 2147483647 / 400 is 5368709.1, rounded up. Adding 399 before the division in 32-bit
    // arithmetic would overflow here.
    EXPECT_EQ(bit_rate_value(INT32_MAX), 5368710);  // no overflow on the way
    EXPECT_TRUE(load_intra_quantiser_matrix(0));
    // Code 1 can leave its intra matrix out of the header because that matrix is the standard
    // default, which a decoder assumes when none is sent.
    EXPECT_FALSE(load_intra_quantiser_matrix(1));
    EXPECT_TRUE(load_intra_quantiser_matrix(2));
}

TEST(HeaderValues, FieldFlagsFollowInterlacing) {
    EncoderSettings s;
    EXPECT_FALSE(top_field_first(s));  // progressive always carries 0
    EXPECT_TRUE(progressive_sequence(s));
    s.interlaced = true;
    EXPECT_TRUE(top_field_first(s));
    EXPECT_FALSE(frame_pred_frame_dct(s));
    s.field_order = FieldOrder::bottom;
    EXPECT_FALSE(top_field_first(s));
}

TEST(TimecodeFrames, CountsAtTheRoundedRate) {
    struct Case {
        std::array<int, 4> tc;
        double rate;
        int frames;
    };
    // The rate is rounded before it multiplies the seconds, and the frame field is added last:
    // 1:00:10:05 at 25 is 3610 * 25 + 5 = 90255, and 0:00:01:03 at 59.94 is 60 + 3 = 63.
    const Case cases[] = {
        {{1, 0, 0, 0}, 30000.0 / 1001.0, 108000},  // counted at 30
        {{1, 0, 0, 0}, 29.97, 108000},
        {{1, 0, 0, 0}, 25.0, 90000},
        {{1, 0, 10, 5}, 25.0, 90255},
        {{0, 0, 90, 0}, 25.0, 2250},  // no range check: like 0:01:30:00
        {{0, 1, 30, 0}, 25.0, 2250},
        {{0, 0, 1, 0}, 24000.0 / 1001.0, 24},
        {{0, 0, 1, 3}, 60000.0 / 1001.0, 63},
        {{0, 0, 0, 0}, 50.0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timecode_frames(c.tc, c.rate), c.frames)
            << c.tc[0] << ":" << c.tc[1] << ":" << c.tc[2] << ":" << c.tc[3];
    }
}

TEST(TimecodeFrames, HugeCountsKeepTheTimeOfDay) {
    // 100,000 hours at 25 fps exceeds the int range; whole days are dropped,
    // which leaves hours modulo 24 (100,000 mod 24 = 16) and the rest as they were.
    const int frames = timecode_frames({100000, 2, 3, 4}, 25.0);
    // This comes to 1443079, whereas the full count would be about 9,000,000,000.
    EXPECT_EQ(frames, ((16 * 60 + 2) * 60 + 3) * 25 + 4);
}

TEST(SearchLevel, FromProfile) {
    // Indexed by profile. Level does not rise steadily with profile: 0 gives 3, the level that the
    // out-of-range profile 7 also gets.
    const int expected[] = {3, 1, 2, 3, 4};
    for (int profile = 0; profile <= 4; ++profile) {
        EXPECT_EQ(search_level_for_profile(profile), expected[profile]);
    }
    EXPECT_EQ(search_level_for_profile(7), 3);
}

TEST(VbvCheck, OffOnlyInPlainConstantQuantizerOrWhenDisabled) {
    EXPECT_TRUE(vbv_check_for(2, false, false));
    EXPECT_FALSE(vbv_check_for(1, true, false));
    EXPECT_TRUE(vbv_check_for(1, false, false));  // max-bitrate constant quantizer
    EXPECT_FALSE(vbv_check_for(2, false, true));
}

TEST(PictureSizes, FromWidthAndHeight) {
    EncoderSettings s;
    s.width = 720;
    s.height = 576;
    set_picture_sizes(s);
    EXPECT_EQ(s.chroma_width, 360);
    EXPECT_EQ(s.chroma_height, 288);
    EXPECT_EQ(s.luma_size, 414720);
    EXPECT_EQ(s.chroma_size, 103680);
    EXPECT_EQ(s.mb_count, 1620);
    // Entry k is the dimension minus 15 minus k: 720 - 15 = 705 down to 702, and 576 - 15 = 561
    // down to 558.
    EXPECT_EQ(s.search_limit_x, (std::array<int, 4>{705, 704, 703, 702}));
    EXPECT_EQ(s.search_limit_y, (std::array<int, 4>{561, 560, 559, 558}));
}

TEST(InputKind, FromTheNameEndingWithoutRegardToCase) {
    struct Case {
        std::string_view path;
        InputKind kind;
    };
    // Just the last ending counts, and its dot is required, so "clip.avs.txt" and "avs" are media
    // files. The NUL case passes an explicit length because a view built from the plain literal
    // would stop before the NUL.
    const Case cases[] = {
        {"clip.avs", InputKind::avs},
        {"Movies/Clip.AVS", InputKind::avs},
        {"x.D2v", InputKind::d2v},
        {std::string_view("x.d2v\0", 6), InputKind::d2v},  // trailing NUL ignored
        {"a.y4m", InputKind::y4m},
        {"A.Y4M", InputKind::y4m},
        {"-", InputKind::y4m},  // standard input
        {"clip.mkv", InputKind::media_file},
        {"clip.avs.txt", InputKind::media_file},
        {"avs", InputKind::media_file},
        {"", InputKind::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(input_kind_from_path(c.path), c.kind) << c.path;
    }
}

TEST(RequiredInputs, ByRateControlMode) {
    struct Case {
        bool cq, cq_mbr, in, out, b, max;
        int status;
    };
    // Two-pass mode needs both bitrates, cq_mode neither, and cq_mbr_mode the maximum alone. When
    // both mode flags are set, cq_mbr_mode decides, as the last case shows.
    const Case cases[] = {
        {false, false, true, true, false, false, kStatusInputIncompleteTwoPass},
        {false, false, true, true, true, false, kStatusInputIncompleteTwoPass},
        {false, false, true, true, true, true, kSetupOk},
        {false, false, false, true, true, true, kStatusInputIncompleteTwoPass},
        {true, false, true, true, false, false, kSetupOk},
        {true, false, true, false, false, false, kStatusInputIncompleteCq},
        {false, true, true, true, false, false, kStatusInputIncompleteCqMaxBitrate},
        {false, true, true, true, false, true, kSetupOk},
        {true, true, true, true, false, false, kStatusInputIncompleteCqMaxBitrate},
    };
    for (const Case& c : cases) {
        EncoderSettings s;
        s.cq_mode = c.cq;
        s.cq_mbr_mode = c.cq_mbr;
        s.input_given = c.in;
        s.output_given = c.out;
        // The flags matter, not the rates: bitrate and max_bitrate hold usable defaults even when
        // the user gave none.
        s.bitrate_given = c.b;
        s.max_bitrate_given = c.max;
        EXPECT_EQ(required_input_status(s), c.status);
    }
}

TEST(FrameRangePrecheck, EndBelowStartHasNoFrames) {
    EXPECT_EQ(frame_range_precheck_status(100, 0), kStatusNoFramesToEncode);
    EXPECT_EQ(frame_range_precheck_status(0, 0), kSetupOk);
    EXPECT_EQ(frame_range_precheck_status(400, 900), kSetupOk);
}

TEST(EncoderSettingsDefaults, AsDocumented) {
    const EncoderSettings s;
    EXPECT_EQ(s.bitrate, 5000000);
    EXPECT_EQ(s.max_bitrate, 8000000);
    EXPECT_EQ(s.pass_count, 2);
    EXPECT_FLOAT_EQ(s.cq_quant, 4.0f);
    EXPECT_FLOAT_EQ(s.cq_mbr_quant, 5.0f);
    EXPECT_EQ(s.gop_length, 15);
    EXPECT_EQ(s.b_frames, 2);
    EXPECT_TRUE(s.gop_auto);
    EXPECT_EQ(s.chapter_marks.size(), 640000u);
    EXPECT_EQ(s.aspect_ratio_code, 3);
    EXPECT_EQ(s.dc_precision_code, 1);
    EXPECT_EQ(s.matrix_code, 1);
    EXPECT_EQ(s.profile, 2);
    EXPECT_EQ(s.search_level, 2);
    EXPECT_EQ(s.wait_seconds, 5);
    EXPECT_EQ(s.quant_min, 1);
    EXPECT_EQ(s.quant_max, 31);
    EXPECT_TRUE(s.write_sequence_end);
    EXPECT_EQ(s.user_data_text.size(), 32u);
    EXPECT_EQ(s.user_data_text.substr(0, 18), "|Vomex 0.17.0.0 - ");
    EXPECT_EQ(s.user_data_text.back(), '|');
    // The custom pair starts out equal to the working pair, so selecting the custom code without
    // supplying values still loads usable matrices.
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(s.custom_intra_matrix[k], s.intra_matrix[k]);
        EXPECT_EQ(s.custom_non_intra_matrix[k], s.non_intra_matrix[k]);
    }
}

}  // namespace
}  // namespace vomex

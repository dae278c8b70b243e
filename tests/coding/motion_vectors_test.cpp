// Motion vector coding: bit patterns worked out from ISO/IEC 13818-2 7.6.3.1,
// the wrap boundaries, the internal errors, and a round trip through a decoder
// written here from the standard (Table B-10, motion_residual and the vector
// wrap), independent of the encoder's arithmetic.
#include "coding/motion_vectors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vlc_test_bits.h"

namespace vomex {
namespace {

using vlc_test::BitCursor;
using vlc_test::bits_of;
using vlc_test::compact;

// Used through a StrictMock in Fixture, so a report that a test does not expect fails it. The
// tests without an EXPECT_CALL therefore also check that no error is raised.
class MockErrors : public ErrorReporter {
  public:
    MOCK_METHOD(void, internal_error, (std::string_view text), (override));
};

// The bits a statistics file holds so far: its block bytes, then the pending bits.
std::string bits_of_stats(const StatsFile& file) {
    std::string out;
    // position counts from 1 and names the next byte to fill, so position - 1 whole bytes are in
    // the block.
    for (int i = 0; i < file.position - 1; ++i) {
        for (int b = 7; b >= 0; --b) out += ((file.block[i] >> b) & 1) ? '1' : '0';
    }
    // Pending bits fill the accumulator from bit 31 downwards, and free_bits counts the unused low
    // ones. With free_bits 29 the bits 31, 30 and 29 are read; with 32 none are.
    for (int b = 31; b >= file.free_bits; --b) out += ((file.accumulator >> b) & 1) ? '1' : '0';
    return out;
}

// Decoder side of ISO/IEC 13818-2 7.6.3.1 for one component: reads
// motion_code, the sign and motion_residual, and rebuilds the vector from its
// predictor with the wrap into [low, high].
std::optional<int> decode_component(BitCursor& in, int f_code, int predictor) {
    // The table yields the magnitude alone, since the sign is a separate bit after the code. It is
    // static because the round trips decode many thousands of components.
    static const auto table = vlc_test::code_map(vlc_test::kPublishedB10);
    const auto magnitude = vlc_test::decode_symbol(table, in);
    if (!magnitude) return std::nullopt;
    int motion_code = *magnitude;
    // A motion_code of 0 carries neither sign nor residual. Reading a bit here would take it from
    // the next component.
    if (motion_code != 0) {
        const auto sign = in.read(1);
        if (!sign) return std::nullopt;
        if (*sign == 1) motion_code = -motion_code;
    }
    const int r_size = f_code - 1;
    const int f = 1 << r_size;
    int motion_residual = 0;
    // With f = 1 the residual has no bits, so the code ends after the sign.
    if (f != 1 && motion_code != 0) {
        const auto r = in.read(r_size);
        if (!r) return std::nullopt;
        motion_residual = *r;
    }
    int delta;
    if (f == 1 || motion_code == 0) {
        delta = motion_code;
    } else {
        // At f_code 2 the bits 001 0 1 give motion_code 2 and residual 1: (2 - 1) * 2 + 1 + 1 = 4.
        // The sign is applied last because the residual extends the magnitude, not the signed
        // value.
        delta = (std::abs(motion_code) - 1) * f + motion_residual + 1;
        if (motion_code < 0) delta = -delta;
    }
    const int high = 16 * f - 1;
    const int low = -16 * f;
    const int range = 32 * f;
    // The delta is at most 16f in size and the predictor lies in [low, high], so one step of 32f
    // brings the sum back into range. At f_code 2, predictor 30 and delta 4 give 34, above 31, and
    // 34 - 64 = -30.
    int vector = predictor + delta;
    if (vector < low) vector += range;
    if (vector > high) vector -= range;
    return vector;
}

// The difference is vector minus predictor before any wrap. Spaces in the bits only separate the
// parts; compact() takes them out before the comparison.
struct CodeCase {
    int f_code;
    int difference;
    const char* bits;  // motion_code, sign, motion_residual
};

// Expected codes from the standard's forward relation: motion_code =
// ((|d| - 1) >> r_size) + 1 with the sign of d, motion_residual = (|d| - 1) &
// (f - 1), after wrapping d into -16f ... 16f - 1.
constexpr CodeCase kCodeCases[] = {
    {1, 0, "1"},
    {1, -1, "01 1"},
    {1, 1, "01 0"},
    {1, 15, "0000 0011 01 0"},
    {1, -16, "0000 0011 00 1"},
    {1, 16, "0000 0011 00 1"},   // wraps to -16
    {1, -17, "0000 0011 01 0"},  // wraps to 15
    {1, 47, "0000 0011 01 0"},   // furthest that wraps into range: 15
    {1, -48, "0000 0011 00 1"},  // -16
    {2, 3, "001 0 0"},
    {2, 4, "001 0 1"},
    {2, -60, "001 0 1"},  // predictor 30, vector -30: wraps to 4
    {2, 31, "0000 0011 00 0 0"},
    {2, -32, "0000 0011 00 1 1"},
    {2, 32, "0000 0011 00 1 1"},   // wraps to -32
    {2, -33, "0000 0011 00 0 0"},  // wraps to 31
    {3, 1, "01 0 00"},
    {3, -4, "01 1 11"},
    {3, 5, "001 0 00"},
    {3, 63, "0000 0011 00 0 10"},
    {3, -64, "0000 0011 00 1 11"},
    {3, 64, "0000 0011 00 1 11"},
    {4, 0, "1"},
    {4, 8, "01 0 111"},
    {4, 9, "001 0 000"},
    {4, 127, "0000 0011 00 0 110"},
    {4, -128, "0000 0011 00 1 111"},
    {4, 128, "0000 0011 00 1 111"},
    {4, -129, "0000 0011 00 0 110"},
};

TEST(PutVectorComponent, WritesTheStandardsCodes) {
    for (const CodeCase& c : kCodeCases) {
        // A new buffer for each case, so that the string compared holds this one code and nothing
        // before it.
        GopBuffer buffer;
        EXPECT_TRUE(put_vector_component(buffer, c.difference, c.f_code));
        EXPECT_EQ(bits_of(buffer), compact(c.bits))
            << "f_code " << c.f_code << " difference " << c.difference;
    }
}

TEST(PutVectorComponent, LargeFCodeUsesTheFullResidualWidth) {
    // f_code 7, f = 64: |d| - 1 = 999 = 15·64 + 39 -> motion_code -16, residual 39.
    GopBuffer buffer;
    // -1000 lies inside -1024 ... 1023, the range at f = 64, so nothing wraps here. The residual
    // 39 = 32 + 4 + 2 + 1 fills all six bits as 100111.
    EXPECT_TRUE(put_vector_component(buffer, -1000, 7));
    EXPECT_EQ(bits_of(buffer), compact("0000 0011 00 1 100111"));
}

TEST(PutVectorComponent, StatisticsChannelGetsTheSameBits) {
    for (const CodeCase& c : kCodeCases) {
        StatsFile stats;
        // The same cases with a StatsFile as the target. The codes must not depend on where the
        // bits go, so the expected strings are shared with the GOP buffer test.
        EXPECT_TRUE(put_vector_component(stats, c.difference, c.f_code));
        EXPECT_EQ(bits_of_stats(stats), compact(c.bits));
    }
}

// One wrap moves a difference by 32f, so the furthest values that still land in -16f ... 16f - 1
// are 48f - 1 and -48f. At f = 1, 47 becomes 15 and is accepted, while 48 becomes 16 and is
// refused.
TEST(PutVectorComponent, RangeAfterOneWrapIsMinus48fTo48fMinus1) {
    for (int f_code = 1; f_code <= 9; ++f_code) {
        const int f = 1 << (f_code - 1);
        for (int d : {48 * f - 1, -48 * f}) {
            GopBuffer buffer;
            EXPECT_TRUE(put_vector_component(buffer, d, f_code)) << f_code << " " << d;
        }
        for (int d : {48 * f, -48 * f - 1, 1000 * f}) {
            GopBuffer buffer;
            EXPECT_FALSE(put_vector_component(buffer, d, f_code)) << f_code << " " << d;
            // Still a complete, decodable code (the nearest end of the range).
            const std::string bits = bits_of(buffer);
            BitCursor in{bits};
            // Predictor 0 makes the decoded vector equal to the coded difference. At f_code 1, 48
            // must therefore read back as 15 and -49 as -16.
            const auto decoded = decode_component(in, f_code, 0);
            ASSERT_TRUE(decoded.has_value());
            EXPECT_TRUE(in.at_end());
            EXPECT_EQ(*decoded, d > 0 ? 16 * f - 1 : -16 * f);
        }
    }
}

// Every predictor and every vector of the range, at f_code 1 ... 4, decodes
// back to the vector.
TEST(PutVectorComponent, RoundTripsEveryDifferenceInRange) {
    GopBuffer buffer;
    for (int f_code = 1; f_code <= 4; ++f_code) {
        // Drops the codes of the previous f_code, so the decoder below starts at the first code
        // written with this one.
        reset_gop_buffer(buffer);
        const int f = 1 << (f_code - 1);
        const int low = -16 * f;
        const int high = 16 * f - 1;
        for (int p = low; p <= high; ++p) {
            for (int v = low; v <= high; ++v) {
                // Two values of the range differ by at most 32f - 1, well within 48f - 1, so every
                // call has to succeed.
                ASSERT_TRUE(put_vector_component(buffer, v - p, f_code));
            }
        }
        const std::string bits = bits_of(buffer);
        BitCursor in{bits};
        int failures = 0;
        // The codes carry no markers, so these loops must visit the pairs in the same order as the
        // writing loops above.
        for (int p = low; p <= high; ++p) {
            for (int v = low; v <= high; ++v) {
                const auto decoded = decode_component(in, f_code, p);
                // Stops the test here, because after an unreadable code the position of the next
                // one is unknown.
                ASSERT_TRUE(decoded.has_value()) << "f_code " << f_code;
                // Counts every mismatch but prints only the first four, since one wrong wrap could
                // otherwise report thousands of pairs.
                if (*decoded != v && ++failures < 5) {
                    ADD_FAILURE() << "f_code " << f_code << " p " << p << " v " << v << " got "
                                  << *decoded;
                }
            }
        }
        EXPECT_EQ(failures, 0);
        // Leftover bits would mean that some code was written longer than the decoder reads it,
        // even if all vectors matched.
        EXPECT_TRUE(in.at_end());
    }
}

// --- put_mb_vectors ---

struct Fixture {
    std::unique_ptr<PictureRecord> picture = std::make_unique<PictureRecord>();
    // Starts at zero, so the first vector of a test is coded as it stands unless the test sets a
    // predictor.
    VectorPredictors predictors;
    GopBuffer buffer;
    ::testing::StrictMock<MockErrors> errors;
};

TEST(PutMbVectors, RowOfEqualVectorsCodesDifferencesOfZero) {
    Fixture t;
    t.picture->f_code = {{{1, 1}, {15, 15}}};
    MacroblockRecord mb;
    mb.uses_forward = true;
    mb.fwd_vector = {4, 2};
    std::string expected = compact("0000 11 0") + compact("001 0");
    // The first macroblock is coded against zero: 4 gives 0000 11 0 and 2 gives 001 0. Without a
    // statistics target the test leaves the search vectors unset.
    put_mb_vectors(t.buffer, nullptr, t.predictors, *t.picture, mb, t.errors);
    for (int i = 0; i < 3; ++i) {
        put_mb_vectors(t.buffer, nullptr, t.predictors, *t.picture, mb, t.errors);
        // Both differences are now 0, and each takes the single bit 1.
        expected += "11";
    }
    EXPECT_EQ(bits_of(t.buffer), expected);
    EXPECT_EQ(t.predictors.pmv[kPmvForwardX], 4);
    EXPECT_EQ(t.predictors.pmv[kPmvForwardY], 2);
}

// The difference -30 - 30 = -60 is sent as -60 + 64 = 4. Adding that to the old predictor would
// leave 34, outside -32 ... 31, whereas the decoder holds -30 and predicts the next vector from
// it.
TEST(PutMbVectors, PredictorTakesTheVectorNotTheWrappedDifference) {
    Fixture t;
    t.picture->f_code = {{{2, 2}, {15, 15}}};
    t.predictors.pmv[kPmvForwardX] = 30;
    MacroblockRecord mb;
    mb.uses_forward = true;
    mb.fwd_vector = {-30, 0};
    put_mb_vectors(t.buffer, nullptr, t.predictors, *t.picture, mb, t.errors);
    EXPECT_EQ(bits_of(t.buffer), compact("001 0 1") + "1");
    EXPECT_EQ(t.predictors.pmv[kPmvForwardX], -30);
}

TEST(PutMbVectors, AfterAPredictorResetTheVectorIsCodedAgainstZero) {
    Fixture t;
    t.picture->f_code = {{{1, 1}, {15, 15}}};
    MacroblockRecord mb;
    mb.uses_forward = true;
    mb.fwd_vector = {-1, 1};
    put_mb_vectors(t.buffer, nullptr, t.predictors, *t.picture, mb, t.errors);
    // Without the reset the second macroblock would repeat the first vector and come out as 11.
    reset_vector_predictors(t.predictors);  // as after an intra macroblock
    put_mb_vectors(t.buffer, nullptr, t.predictors, *t.picture, mb, t.errors);
    const std::string one = compact("01 1") + compact("01 0");
    EXPECT_EQ(bits_of(t.buffer), one + one);
}

TEST(PutMbVectors, BackwardOnlyUsesBackwardFCodesAndPredictors) {
    Fixture t;
    t.picture->f_code = {{{1, 1}, {2, 3}}};
    t.predictors.pmv = {7, 2, 9, -4};  // forward x, backward x, forward y, backward y
    MacroblockRecord mb;
    mb.uses_backward = true;
    // Coding it by mistake would show twice: 100 - 7 = 93 is beyond the 47 that f_code 1 allows,
    // which would also raise an error on the strict mock.
    mb.fwd_vector = {100, 100};  // not used
    mb.bwd_vector = {5, 0};
    put_mb_vectors(t.buffer, nullptr, t.predictors, *t.picture, mb, t.errors);
    // x: 5 - 2 = 3 at f_code 2 -> 001 0 0; y: 0 - (-4) = 4 at f_code 3 -> 01 0 11.
    EXPECT_EQ(bits_of(t.buffer), compact("001 0 0") + compact("01 0 11"));
    // Only the two backward entries change; 7 and 9 stay for the next forward vector.
    EXPECT_EQ(t.predictors.pmv, (std::array<std::int32_t, 4>{7, 5, 9, 0}));
}

TEST(PutMbVectors, SearchVectorsGoToTheStatisticsWithTheirOwnState) {
    Fixture t;
    BitBuffer stats(4096);
    t.picture->f_code = {{{1, 1}, {1, 1}}};
    // The search vectors have f_codes of their own. The vector 3 is 001 0 0 at f_code 2 but would
    // be 0001 0 at f_code 1, so using the wrong set changes the bits.
    t.picture->search_f_code = {{{2, 2}, {2, 2}}};
    MacroblockRecord mb;
    mb.uses_forward = true;
    mb.uses_backward = true;
    mb.fwd_vector = {1, 0};
    mb.bwd_vector = {0, -1};
    mb.fwd_search_vector = {3, 0};
    mb.bwd_search_vector = {0, 4};
    put_mb_vectors(t.buffer, &stats, t.predictors, *t.picture, mb, t.errors);
    // The order in both channels is forward x, forward y, backward x, backward y.
    EXPECT_EQ(bits_of(t.buffer), compact("01 0  1  1  01 1"));
    EXPECT_EQ(bits_of(stats), compact("001 0 0  1  1  001 0 1"));
    EXPECT_EQ(t.predictors.pmv, (std::array<std::int32_t, 4>{1, 0, 0, -1}));
    EXPECT_EQ(t.predictors.search_pmv, (std::array<std::int32_t, 4>{3, 0, 0, 4}));
}

TEST(PutMbVectors, OutOfRangeCodingVectorReportsPutmv1) {
    Fixture t;
    t.picture->f_code = {{{1, 1}, {15, 15}}};
    MacroblockRecord mb;
    mb.uses_forward = true;
    mb.fwd_vector = {60, 0};  // needs f_code 3
    mb.fwd_search_vector = {60, 0};
    // At f_code 3 the search vector 60 is within -64 ... 63, so only the coding vector is
    // reported, and exactly once.
    t.picture->search_f_code = {{{3, 1}, {15, 15}}};
    BitBuffer stats(4096);
    EXPECT_CALL(t.errors, internal_error(std::string_view(
                              "*** INTERNAL ERROR ***  | routine putmv1 - invalid motion vector")));
    put_mb_vectors(t.buffer, &stats, t.predictors, *t.picture, mb, t.errors);
    // The predictor takes the full 60 although the code written stands for the nearest end of the
    // range, 15.
    EXPECT_EQ(t.predictors.pmv[kPmvForwardX], 60);
}

TEST(PutMbVectors, OutOfRangeSearchVectorReportsPutmv2) {
    Fixture t;
    t.picture->f_code = {{{1, 1}, {1, 1}}};
    t.picture->search_f_code = {{{1, 1}, {1, 1}}};
    MacroblockRecord mb;
    mb.uses_backward = true;
    mb.bwd_vector = {0, 2};
    // One below -48, the lowest difference that f_code 1 can wrap. The coding vector is in range,
    // so the only report names putmv2.
    mb.bwd_search_vector = {0, -49};
    BitBuffer stats(4096);
    EXPECT_CALL(t.errors, internal_error(std::string_view(
                              "*** INTERNAL ERROR ***  | routine putmv2 - invalid motion vector")));
    put_mb_vectors(t.buffer, &stats, t.predictors, *t.picture, mb, t.errors);
}

// A run of macroblocks with random vectors and directions, decoded with
// predictors kept by the decoder as the standard keeps them.
TEST(PutMbVectors, RandomMacroblocksRoundTripThroughTheDecoder) {
    Fixture t;
    // Four different f_codes, so that a mix-up of direction or component disturbs the decoding.
    const FCodes f_code = {{{3, 2}, {1, 4}}};
    t.picture->f_code = f_code;
    std::mt19937 rng(12345);
    struct Coded {
        bool forward, backward;
        MotionVector fwd, bwd;
    };
    std::vector<Coded> coded;
    // Draws from the whole range that the f_code allows, so no difference can be refused and the
    // strict mock stays silent.
    auto component = [&](int fc) {
        const int f = 1 << (fc - 1);
        return static_cast<std::int16_t>(
            std::uniform_int_distribution<int>(-16 * f, 16 * f - 1)(rng));
    };
    for (int i = 0; i < 500; ++i) {
        MacroblockRecord mb;
        // Bit 0 selects forward and bit 1 backward. Starting at 1 excludes a macroblock with no
        // vector at all.
        const int directions = std::uniform_int_distribution<int>(1, 3)(rng);
        mb.uses_forward = (directions & 1) != 0;
        mb.uses_backward = (directions & 2) != 0;
        mb.fwd_vector = {component(f_code[0][0]), component(f_code[0][1])};
        mb.bwd_vector = {component(f_code[1][0]), component(f_code[1][1])};
        put_mb_vectors(t.buffer, nullptr, t.predictors, *t.picture, mb, t.errors);
        coded.push_back({mb.uses_forward, mb.uses_backward, mb.fwd_vector, mb.bwd_vector});
    }
    const std::string bits = bits_of(t.buffer);
    BitCursor in{bits};
    // Indexed by direction, then component, unlike the encoder's flat array, which keeps both x
    // entries before both y entries.
    int pmv[2][2] = {{0, 0}, {0, 0}};
    for (const Coded& c : coded) {
        for (int s = 0; s < 2; ++s) {
            // An unused direction sends no bits and keeps its predictor for the next macroblock
            // that uses it.
            if (!(s == 0 ? c.forward : c.backward)) continue;
            const MotionVector expected = s == 0 ? c.fwd : c.bwd;
            for (int t2 = 0; t2 < 2; ++t2) {
                const auto v = decode_component(in, f_code[s][t2], pmv[s][t2]);
                ASSERT_TRUE(v.has_value());
                EXPECT_EQ(*v, t2 == 0 ? expected.x : expected.y);
                pmv[s][t2] = *v;
            }
        }
    }
    EXPECT_TRUE(in.at_end());
}

}  // namespace
}  // namespace vomex

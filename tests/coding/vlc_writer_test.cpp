/*
 * Checks the writers of variable-length codes bit by bit: what they put into a buffer is turned
 * into a string of 0s and 1s and compared with the expected codes. Single codes and blocks go
 * through the fixture's written(), which empties the buffer, runs one write and returns its bits.
 * Tests of what carries over between calls, such as the DC predictors, reset the buffer once and
 * write into it directly. The last test goes the other way and decodes random blocks with the
 * decoder of vlc_test_bits.h.
 */
#include "coding/vlc_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "coding/scan_tables.h"
#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "io/bit_writer.h"
#include "io/block_file.h"
#include "vlc_published_tables.h"
#include "vlc_test_bits.h"

namespace vomex {
namespace {

// The job's kernel table on this processor, for the bit writers and counters.
const DspKernels kKernels = make_dsp_kernels(detect_cpu_features());

using vlc_test::bits_of;
using vlc_test::compact;
using vlc_test::Levels;

// Levels placed at scan indices of `scan`.
Levels at_scan(std::initializer_list<std::pair<int, int>> index_values,
               const ScanOrder& scan = kZigzagScan) {
    // Starts from all zeros, so positions not named become runs. Indices hold only for the scan
    // given here, so the block must be written with the same one.
    Levels block{};
    for (auto [index, value] : index_values) block[scan[index]] = static_cast<std::int16_t>(value);
    return block;
}

class VlcWriterTest : public ::testing::Test {
  protected:
    // Runs one write on an emptied buffer and returns its bits. bits_of also reads the bits still
    // pending in the accumulator, so codes that do not fill a byte need no flush or padding.
    std::string written(const std::function<void(GopBuffer&)>& write) {
        reset_gop_buffer(buffer_);
        write(buffer_);
        return bits_of(buffer_);
    }
    GopBuffer buffer_;
};

struct BitCase {
    const char* name;
    std::function<void(GopBuffer&)> write;
    const char* expected;
};

// Returns a writer for one intra block, to be run later by written(). Block numbers 1 to 4 are
// luminance, 5 is Cb and 6 is Cr. The block is copied into the closure but the scan is held by
// reference, so the scan must outlive the closure.
auto intra = [](Levels block, int block_number, int vlc_format,
                const ScanOrder& scan = kZigzagScan) {
    return [=, &scan](GopBuffer& b) {
        // New predictors in every call, so the coded differential is the DC level itself: a DC of
        // -255 is written as -255.
        DcPredictors p;
        put_intra_block(kKernels, b, block, block_number, vlc_format, scan, p);
    };
};

auto non_intra = [](Levels block, const ScanOrder& scan = kZigzagScan) {
    return [=, &scan](GopBuffer& b) { put_non_intra_block(kKernels, b, block, scan); };
};

TEST_F(VlcWriterTest, MacroblockLayerCodes) {
    // Increments above 33 are split into escapes worth 33 each and a rest of 1 to 33. 45 is one
    // escape and the code of 12; 66 is one escape and the code of 33, since a rest of 0 has no
    // code.
    auto inc = [](int n) { return [n](GopBuffer& b) { put_mb_increment(b, n); }; };
    // The type is a sum of flags: 1 intra, 2 pattern, 4 backward, 8 forward, so 14 is interpolated
    // with pattern. The code also depends on the picture type: 8 is 001 in P and 0010 in B.
    auto type = [](PictureType p, int t) { return [p, t](GopBuffer& b) { put_mb_type(b, p, t); }; };
    auto cbp = [](int c) { return [c](GopBuffer& b) { put_cbp(b, c); }; };
    const std::vector<BitCase> cases = {
        {"increment 1", inc(1), "1"},
        {"increment 2", inc(2), "011"},
        {"increment 33", inc(33), "0000 0011 000"},
        {"increment 34: escape, then 1", inc(34), "0000 0001 000 1"},
        {"increment 45", inc(45), "0000 0001 000 0000 1001"},
        {"increment 66", inc(66), "0000 0001 000 0000 0011 000"},
        {"increment 67: two escapes", inc(67), "0000 0001 000 0000 0001 000 1"},
        {"I intra", type(PictureType::I, 1), "1"},
        {"P forward+pattern", type(PictureType::P, 10), "1"},
        {"P pattern", type(PictureType::P, 2), "01"},
        {"P forward", type(PictureType::P, 8), "001"},
        {"P intra", type(PictureType::P, 1), "0001 1"},
        {"B interpolated", type(PictureType::B, 12), "10"},
        {"B interpolated+pattern", type(PictureType::B, 14), "11"},
        {"B backward", type(PictureType::B, 4), "010"},
        {"B backward+pattern", type(PictureType::B, 6), "011"},
        {"B forward", type(PictureType::B, 8), "0010"},
        {"B forward+pattern", type(PictureType::B, 10), "0011"},
        {"B intra", type(PictureType::B, 1), "0001 1"},
        {"cbp 60", cbp(60), "111"},
        {"cbp 1", cbp(1), "0101 1"},
        {"cbp 27", cbp(27), "0000 0001 1"},
        {"cbp 63", cbp(63), "0011 00"},
    };
    for (const BitCase& c : cases) EXPECT_EQ(written(c.write), compact(c.expected)) << c.name;
}

// Each string is the code of the differential's size, then that many bits, then the end of block.
// A negative value is written as value + 2^size - 1: -2 has size 2 and gives 1, so 01; -255 has
// size 8 and gives eight zeros. Size 0 has no further bits. For a flat block, intra_vlc_format
// changes only the end of block, from 10 to 0110.
TEST_F(VlcWriterTest, IntraDcDifferentials) {
    const std::vector<BitCase> cases = {
        {"luma diff -1", intra(at_scan({{0, -1}}), 1, 0), "00 0 10"},
        {"luma diff +1", intra(at_scan({{0, 1}}), 2, 0), "00 1 10"},
        {"luma diff -2", intra(at_scan({{0, -2}}), 3, 0), "01 01 10"},
        {"luma diff +3", intra(at_scan({{0, 3}}), 4, 0), "01 11 10"},
        {"luma diff -255", intra(at_scan({{0, -255}}), 1, 0), "1111 110 0000 0000 10"},
        {"luma diff +255", intra(at_scan({{0, 255}}), 1, 0), "1111 110 1111 1111 10"},
        {"luma diff 0", intra(at_scan({}), 1, 0), "100 10"},
        {"luma diff +2047", intra(at_scan({{0, 2047}}), 1, 0), "1111 1111 1 111 1111 1111 10"},
        {"Cb diff -255", intra(at_scan({{0, -255}}), 5, 0), "1111 1110 0000 0000 10"},
        {"Cb diff 0", intra(at_scan({}), 5, 0), "00 10"},
        {"Cr diff -2047", intra(at_scan({{0, -2047}}), 6, 0), "1111 1111 11 000 0000 0000 10"},
        {"flat block, intra_vlc_format 1", intra(at_scan({}), 1, 1), "100 0110"},
        {"flat block, intra_vlc_format 0", intra(at_scan({}), 1, 0), "100 10"},
    };
    for (const BitCase& c : cases) EXPECT_EQ(written(c.write), compact(c.expected)) << c.name;
}

// Runs count from index 1 in an intra block, so a lone coefficient at 63 has run 62, and from
// index 0 in a non-intra block. A pair with a table code gets that code and a sign bit. One
// without gets 000001, six bits of run and twelve of level in two's complement, with no sign bit:
// -4 is 4096 - 4 = 4092, or 1111 1111 1100. Run 0 level 1 is the single bit 1 only as the first
// coefficient of a non-intra block; elsewhere table zero has 11.
TEST_F(VlcWriterTest, CoefficientCodesAndEscapes) {
    const std::vector<BitCase> cases = {
        {"intra AC +1, table one", intra(at_scan({{1, 1}}), 1, 1), "100 10 0 0110"},
        {"intra AC +1, table zero", intra(at_scan({{1, 1}}), 1, 0), "100 11 0 10"},
        {"intra AC -5, table one", intra(at_scan({{1, -5}}), 1, 1), "100 1110 1 1 0110"},
        {"intra run 62 escaped", intra(at_scan({{63, 1}}), 1, 0),
         "100 000001 111110 0000 0000 0001 10"},
        {"non-intra first +1", non_intra(at_scan({{0, 1}})), "1 0 10"},
        {"non-intra first -1", non_intra(at_scan({{0, -1}})), "1 1 10"},
        {"non-intra first +2", non_intra(at_scan({{0, 2}})), "0100 0 10"},
        {"non-intra +1 then -1", non_intra(at_scan({{0, 1}, {1, -1}})), "1 0 11 1 10"},
        {"non-intra +1 at position 3", non_intra(at_scan({{3, 1}})), "0011 1 0 10"},
        {"run 1 level 18", non_intra(at_scan({{1, 18}})), "0000 0000 0001 0000 0 10"},
        {"run 1 level 19 escaped", non_intra(at_scan({{1, 19}})),
         "000001 000001 0000 0001 0011 10"},
        {"run 31 level 1", non_intra(at_scan({{31, 1}})), "0000 0000 0001 1011 0 10"},
        {"run 32 escaped", non_intra(at_scan({{32, 1}})), "000001 100000 0000 0000 0001 10"},
        {"run 2 level 6 escaped", non_intra(at_scan({{2, 6}})), "000001 000010 0000 0000 0110 10"},
        {"run 5 level -3 has a code", non_intra(at_scan({{5, -3}})), "0000 0000 1001 0 1 10"},
        {"run 5 level -4 escaped", non_intra(at_scan({{5, -4}})),
         "000001 000101 1111 1111 1100 10"},
        {"level -2047 escaped", non_intra(at_scan({{0, -2047}})),
         "000001 000000 1000 0000 0001 10"},
        {"level +2047 escaped", non_intra(at_scan({{0, 2047}})), "000001 000000 0111 1111 1111 10"},
        {"escape layout, run 5 level -3", [](GopBuffer& b) { put_dct_escape(b, 5, -3); },
         "000001 000101 1111 1111 1101"},
    };
    for (const BitCase& c : cases) EXPECT_EQ(written(c.write), compact(c.expected)) << c.name;
}

// Raster position 8 (v = 1, u = 0) is scan index 1 in the alternate scan and 2 in zigzag.
TEST_F(VlcWriterTest, PictureScanOrdersTheCoefficients) {
    Levels block{};
    block[8] = 1;
    EXPECT_EQ(written(non_intra(block, kAlternateScan)), compact("011 0 10"));
    EXPECT_EQ(written(non_intra(block, kZigzagScan)), compact("0101 0 10"));
    // An intra block counts from index 1, so the runs are one shorter than above: 0 gives 11 and 1
    // gives 011.
    EXPECT_EQ(written(intra(block, 1, 0, kAlternateScan)), compact("100 11 0 10"));
    EXPECT_EQ(written(intra(block, 1, 0, kZigzagScan)), compact("100 011 0 10"));
}

// The four luminance blocks share one predictor; Cb and Cr have their own.
TEST_F(VlcWriterTest, DcPredictorsPerComponent) {
    const int dcs[6] = {10, 12, 12, 9, 5, -3};
    DcPredictors predictors;
    reset_gop_buffer(buffer_);
    for (int b = 0; b < 6; ++b) {
        put_intra_block(kKernels, buffer_, at_scan({{0, dcs[b]}}), b + 1, 0, kZigzagScan,
                        predictors);
    }
    // Differentials 10, 2, 0, -3 (luminance), 5 (Cb), -3 (Cr).
    EXPECT_EQ(bits_of(buffer_), compact("110 1010 10  01 10 10  100 10  01 00 10"
                                        "  110 101 10  10 00 10"));
    EXPECT_EQ(predictors.luminance, 9);
    EXPECT_EQ(predictors.cb, 5);
    EXPECT_EQ(predictors.cr, -3);
    reset_dc_predictors(predictors);
    EXPECT_EQ(predictors.luminance, 0);
    EXPECT_EQ(predictors.cb, 0);
    EXPECT_EQ(predictors.cr, 0);
}

TEST_F(VlcWriterTest, MacroblockTypeCopiedToStatisticsStream) {
    BitBuffer stats(16);
    reset_gop_buffer(buffer_);
    put_mb_type(buffer_, PictureType::P, 8, &stats);
    put_mb_type(buffer_, PictureType::B, 1, &stats);
    EXPECT_EQ(bits_of(buffer_), compact("001 0001 1"));
    EXPECT_EQ(bits_of(stats), compact("001 0001 1"));
}

// Every published run-level row, both signs, written inside a block: the code
// must be the published one plus the sign bit.
TEST_F(VlcWriterTest, EveryTableEntryInsideBlocks) {
    for (const auto& row : vlc_test::kPublishedB14) {
        for (int sign : {1, -1}) {
            const std::string s = sign < 0 ? "1" : "0";
            // Behind a first coefficient of +2 (0100 0), so the pair is not the first.
            EXPECT_EQ(written(non_intra(at_scan({{0, 2}, {1 + row.run, sign * row.level}}))),
                      "01000" + compact(row.bits) + s + "10")
                << "B-14 run " << row.run << " level " << row.level;
            // The row's run of zeros starts after the DC at index 0, hence index 1 + run. The DC
            // of 0 opens the block with 100.
            EXPECT_EQ(written(intra(at_scan({{1 + row.run, sign * row.level}}), 1, 0)),
                      "100" + compact(row.bits) + s + "10")
                << "B-14 intra run " << row.run << " level " << row.level;
        }
    }
    for (const auto& row : vlc_test::kPublishedB15) {
        for (int sign : {1, -1}) {
            const std::string s = sign < 0 ? "1" : "0";
            EXPECT_EQ(written(intra(at_scan({{1 + row.run, sign * row.level}}), 5, 1)),
                      "00" + compact(row.bits) + s + "0110")
                << "B-15 run " << row.run << " level " << row.level;
        }
    }
}

// Random blocks written by the coder and read back by the decoder built from
// the published tables: same levels, and the decoder ends exactly at the end.
TEST_F(VlcWriterTest, RandomBlocksDecodeBack) {
    // The fixed seed makes a failing round repeat on the same standard library; the distributions
    // may draw other values on another one.
    std::mt19937 rng(20240611);
    auto random_level = [&] {
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        // Six draws in ten stay within 3 and three within 40, so short codes are frequent; one in
        // ten may reach 2047, the largest magnitude an escape can carry.
        const int max = kind < 6 ? 3 : kind < 9 ? 40 : 2047;
        const int magnitude = std::uniform_int_distribution<int>(1, max)(rng);
        return std::uniform_int_distribution<int>(0, 1)(rng) ? magnitude : -magnitude;
    };
    auto random_block = [&](bool need_nonzero) {
        Levels block{};
        const double density = std::uniform_real_distribution<double>(0.0, 0.6)(rng);
        for (auto& v : block) {
            if (std::bernoulli_distribution(density)(rng))
                v = static_cast<std::int16_t>(random_level());
        }
        // A non-intra block cannot be empty: its first code comes from a table without an end of
        // block, so one level has to exist.
        if (need_nonzero) {
            block[std::uniform_int_distribution<int>(0, 63)(rng)] =
                static_cast<std::int16_t>(random_level());
        }
        return block;
    };

    for (int round = 0; round < 60; ++round) {
        // The scan changes every round and the format every second round, so four rounds go
        // through all the pairs.
        const ScanOrder& scan = scan_order(round % 2 == 1);
        const int vlc_format = (round / 2) % 2;
        SCOPED_TRACE(::testing::Message() << "round " << round);

        // One intra macroblock: predictors carry across its six blocks.
        reset_gop_buffer(buffer_);
        Levels intra_blocks[6];
        DcPredictors predictors;
        for (int b = 0; b < 6; ++b) {
            intra_blocks[b] = random_block(false);
            // Keeps differentials within 11 bits: the widest step, from -1024 to 1023, is 2047.
            intra_blocks[b][0] =
                static_cast<std::int16_t>(std::uniform_int_distribution<int>(-1024, 1023)(rng));
            put_intra_block(kKernels, buffer_, intra_blocks[b], b + 1, vlc_format, scan,
                            predictors);
        }
        std::string bits = bits_of(buffer_);
        // The cursor only views the string, so bits must not change while this cursor is in use.
        vlc_test::BitCursor in{bits};
        std::int32_t decoded_predictor[3] = {0, 0, 0};
        for (int b = 0; b < 6; ++b) {
            Levels decoded{};
            const int component = b < 4 ? 0 : b - 3;
            ASSERT_TRUE(vlc_test::decode_intra_block(in, b < 4, vlc_format, scan,
                                                     decoded_predictor[component], decoded));
            EXPECT_EQ(decoded, intra_blocks[b]) << "intra block " << b;
        }
        EXPECT_TRUE(in.at_end());

        reset_gop_buffer(buffer_);
        const Levels inter_block = random_block(true);
        put_non_intra_block(kKernels, buffer_, inter_block, scan);
        bits = bits_of(buffer_);
        vlc_test::BitCursor inter_in{bits};
        Levels decoded{};
        ASSERT_TRUE(vlc_test::decode_non_intra_block(inter_in, scan, decoded));
        EXPECT_EQ(decoded, inter_block);
        EXPECT_TRUE(inter_in.at_end());
    }
}

}  // namespace
}  // namespace vomex

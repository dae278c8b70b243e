// Bit costs of a block's coefficient codes, derived from the writer's own
// tables (vlc_tables.h): each run-level pair with its sign bit or as an
// escape, the first coefficient of a non-intra block, end of block. What the
// block writers (vlc_writer.h) put out for a block, counted without writing it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "coding/scan_tables.h"
#include "coding/vlc_tables.h"
#include "dsp/kernels.h"

namespace vomex {

// The largest level any table gives a code; larger ones are always escaped.
inline constexpr int kLargestCodedLevel = 40;

// The escape code, 6-bit run and 12-bit level: 24 bits, sign included.
inline constexpr int kEscapeBits = kDctEscape.length + kEscapeRunBits + kEscapeLevelBits;

// The first coefficient of a non-intra block at run 0 with level +-1: 1s.
inline constexpr int kFirstCoefficientBits = kDctFirstCoefficient.length + 1;

struct RunLevelBits {
    // [run 0 ... 63][level 0 ... 40], sign bit included; level 0 is unused.
    std::array<std::array<std::uint8_t, kLargestCodedLevel + 1>, 64> pair{};
    int end_of_block = 0;
    // The shortest pair (run 0, level 1 in both tables).
    int fewest_pair_bits = kEscapeBits;
    // The most bits a pair with a longer run saves over the same level with a
    // shorter run (0 when a longer run never costs less).
    int longer_run_saving = 0;
    // [level 0 ... 40]: the fewest bits a pair of that level takes at any run;
    // [41 ... 47] the escape every larger level takes (three 16-byte tables
    // for the intra cost floor's kernel).
    std::array<std::uint8_t, 48> fewest_at_any_run{};
};

constexpr RunLevelBits make_run_level_bits(const RunLevelTable& table, VlcCode end_of_block) {
    RunLevelBits bits;
    for (int run = 0; run < 64; ++run) {
        for (int level = 1; level <= kLargestCodedLevel; ++level) {
            const VlcCode code = run_level_code(table, run, level);
            bits.pair[run][level] =
                static_cast<std::uint8_t>(code.length > 0 ? code.length + 1 : kEscapeBits);
            if (bits.pair[run][level] < bits.fewest_pair_bits)
                bits.fewest_pair_bits = bits.pair[run][level];
        }
    }
    bits.end_of_block = end_of_block.length;
    for (int level = 1; level <= kLargestCodedLevel; ++level) {
        int fewest = kEscapeBits;  // over the runs longer than `run`
        for (int run = 63; run >= 0; --run) {
            const int b = bits.pair[run][level];
            if (b - fewest > bits.longer_run_saving) bits.longer_run_saving = b - fewest;
            if (b < fewest) fewest = b;
        }
        bits.fewest_at_any_run[level] = static_cast<std::uint8_t>(fewest);
    }
    for (std::size_t level = kLargestCodedLevel + 1; level < bits.fewest_at_any_run.size(); ++level)
        bits.fewest_at_any_run[level] = kEscapeBits;
    return bits;
}

inline constexpr RunLevelBits kRunLevelBitsTableZero =
    make_run_level_bits(kDctTableZero, kEndOfBlockTableZero);
inline constexpr RunLevelBits kRunLevelBitsTableOne =
    make_run_level_bits(kDctTableOne, kEndOfBlockTableOne);

// The AC table of intra blocks for intra_vlc_format 0 or 1; non-intra blocks
// always use table zero.
constexpr const RunLevelBits& intra_run_level_bits(int intra_vlc_format) {
    return intra_vlc_format == 1 ? kRunLevelBitsTableOne : kRunLevelBitsTableZero;
}

// One pair: run 0 ... 63 zeros, then |level| 1 ... 2047.
constexpr int pair_bits(const RunLevelBits& bits, int run, int magnitude) {
    return magnitude <= kLargestCodedLevel ? bits.pair[run][magnitude] : kEscapeBits;
}

// Scan-order bits of the non-zero levels (raster order) from scan index
// `first` on.
inline std::uint64_t nonzero_scan_mask(const DspKernels& kernels, const ScanOrder& scan,
                                       const std::int16_t* levels, int first) {
    // The two scans of the stream have their inverses at hand; any other one
    // (tests) is inverted here.
    ScanOrder inverted{};
    const ScanOrder* index = &scan == &kZigzagScan      ? &kZigzagScanIndex
                             : &scan == &kAlternateScan ? &kAlternateScanIndex
                                                        : &(inverted = inverse_scan(scan));
    std::uint64_t mask = 0;
    for (std::uint64_t raster = kernels.nonzero_raster_mask(levels); raster != 0;
         raster &= raster - 1)
        mask |= std::uint64_t{1} << (*index)[static_cast<std::size_t>(std::countr_zero(raster))];
    return mask & (~std::uint64_t{0} << first);
}

// The pairs of scan indices `first` ... 63 of a block (levels in raster
// order); a level +-1 at scan index 0 takes the non-intra first-coefficient
// form, since only a non-intra block codes that index as a pair. Visits the
// non-zero levels only.
inline int pairs_bits(const DspKernels& kernels, const std::int16_t* levels, const ScanOrder& scan,
                      int first, const RunLevelBits& bits) {
    int total = 0;
    int previous = first - 1;
    for (std::uint64_t mask = nonzero_scan_mask(kernels, scan, levels, first); mask != 0;
         mask &= mask - 1) {
        const int i = std::countr_zero(mask);
        const int magnitude = std::abs(levels[scan[static_cast<std::size_t>(i)]]);
        total += i == 0 && magnitude == 1 ? kFirstCoefficientBits
                                          : pair_bits(bits, i - previous - 1, magnitude);
        previous = i;
    }
    return total;
}

// The AC pairs and end of block of an intra block; the DC differential is not
// counted.
inline int intra_ac_bits(const DspKernels& kernels, const std::int16_t* levels,
                         const ScanOrder& scan, int intra_vlc_format) {
    const RunLevelBits& bits = intra_run_level_bits(intra_vlc_format);
    return pairs_bits(kernels, levels, scan, 1, bits) + bits.end_of_block;
}

// A non-intra block's pairs and end of block; 0 for a block without levels,
// which is not coded at all.
inline int non_intra_block_bits(const DspKernels& kernels, const std::int16_t* levels,
                                const ScanOrder& scan) {
    const int pairs = pairs_bits(kernels, levels, scan, 0, kRunLevelBitsTableZero);
    return pairs == 0 ? 0 : pairs + kRunLevelBitsTableZero.end_of_block;
}

}  // namespace vomex

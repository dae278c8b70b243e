// Coefficient scan orders of ISO/IEC 13818-2 (Figures 7-2 and 7-3).
//
// Each table lists, in scan order, the raster position 8·v + u of the
// coefficient read at that scan index. Coefficient blocks arrive in raster
// order; the variable-length coder walks them through one of these tables.
#pragma once

#include <array>
#include <cstdint>

namespace vomex {

using ScanOrder = std::array<std::uint8_t, 64>;

// Figure 7-2: zigzag scan, alternate_scan = 0.
inline constexpr ScanOrder kZigzagScan = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,   //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,  //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,  //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Figure 7-3: alternate scan, alternate_scan = 1 (favours vertical frequencies,
// which dominate in interlaced frames).
inline constexpr ScanOrder kAlternateScan = {
    0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,  //
    41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,  //
    51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,  //
    53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

// The inverse of a scan: for each raster position, its scan index.
constexpr ScanOrder inverse_scan(const ScanOrder& scan) {
    ScanOrder index{};
    for (int i = 0; i < 64; ++i)
        index[scan[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(i);
    return index;
}

inline constexpr ScanOrder kZigzagScanIndex = inverse_scan(kZigzagScan);
inline constexpr ScanOrder kAlternateScanIndex = inverse_scan(kAlternateScan);

// The scan a picture uses for all its blocks, from its alternate_scan flag.
constexpr const ScanOrder& scan_order(bool alternate_scan) {
    return alternate_scan ? kAlternateScan : kZigzagScan;
}

}  // namespace vomex

// Tables read by the quantization kernels: reciprocals and inverse-quantization
// products of the two weighting matrices in use, and the non-linear quantiser
// scale (q_scale_type 1) with its mapping back to a product-table row.
#pragma once

#include <array>
#include <cstdint>

namespace vomex {

inline constexpr int kQuantiserScaleCodes = 31;

// mquant for each quantiser_scale_code of the non-linear scale (ISO/IEC 13818-2
// Table 7-6, q_scale_type 1), indexed by the code itself; code 0 is forbidden
// in a stream and maps to 0.
inline constexpr std::array<int16_t, kQuantiserScaleCodes + 1> kNonLinearQuantiserScale = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

inline constexpr int kMaxMquant = 112;

// products_row: for each mquant 0 ... 112, the first index of its row in the
// product tables, (code - 1) * 64; an mquant that is not a scale value maps to 0.
inline constexpr std::array<uint16_t, kMaxMquant + 1> kProductsRow = [] {
    std::array<uint16_t, kMaxMquant + 1> rows{};
    for (int code = 1; code <= kQuantiserScaleCodes; ++code)
        rows[kNonLinearQuantiserScale[code]] = static_cast<uint16_t>((code - 1) * 64);
    return rows;
}();

constexpr int products_row(int mquant) {
    return kProductsRow[mquant];
}

// Built once by the setup after the matrices are chosen; read-only afterwards.
// Matrices are in raster order (element 8 * v + u). Entries are expected in
// 2 ... 255 (the setup refuses others).
struct QuantTables {
    alignas(16) std::array<int16_t, 64> intra_matrix{};
    alignas(16) std::array<int16_t, 64> non_intra_matrix{};
    // floor(65536 / matrix[k]) kept in 16 bits.
    alignas(16) std::array<uint16_t, 64> intra_reciprocal{};
    alignas(16) std::array<uint16_t, 64> non_intra_reciprocal{};
    // matrix[k] * mquant of code c at index (c - 1) * 64 + k.
    alignas(16) std::array<int32_t, kQuantiserScaleCodes * 64> intra_products{};
    alignas(16) std::array<int32_t, kQuantiserScaleCodes * 64> non_intra_products{};
    // The same products as 16-bit words for the 128-bit inverse path, valid when
    // products_fit_16 (every product in 0 ... 65535, true for entries up to 585).
    alignas(16) std::array<uint16_t, kQuantiserScaleCodes * 64> intra_products16{};
    alignas(16) std::array<uint16_t, kQuantiserScaleCodes * 64> non_intra_products16{};
    bool products_fit_16 = false;
};

QuantTables build_quant_tables(const std::array<int16_t, 64>& intra,
                               const std::array<int16_t, 64>& non_intra);

}  // namespace vomex

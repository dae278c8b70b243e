/*
 * Prepares the two weighting matrices for the kernels, so that quantizing multiplies by a
 * reciprocal and inverse quantizing looks up a ready product of entry and scale. Both matrices go
 * through the same helpers and share one fit flag, so a single product outside 16 bits in either
 * matrix clears it for both.
 */
#include "dsp/quant_tables.h"

namespace vomex {
namespace {

// 65536 / entry kept in 16 bits: an entry of 1 wraps to 0, and an entry of 0
// (refused by the setup) also gives 0 instead of dividing by zero.
uint16_t reciprocal_of(int16_t entry) {
    if (entry == 0) return 0;
    return static_cast<uint16_t>(65536 / entry);
}

void fill_products(const std::array<int16_t, 64>& matrix,
                   std::array<int32_t, kQuantiserScaleCodes * 64>& products,
                   std::array<uint16_t, kQuantiserScaleCodes * 64>& products16, bool& fit_16) {
    for (int code = 1; code <= kQuantiserScaleCodes; ++code) {
        const int row = (code - 1) * 64;
        for (int k = 0; k < 64; ++k) {
            const int32_t product = int32_t{matrix[k]} * kNonLinearQuantiserScale[code];
            products[row + k] = product;
            products16[row + k] = static_cast<uint16_t>(product);
            // The flag is only ever cleared here. With the largest scale, 112, an entry of 255
            // gives 28560, which fits, while 586 gives 65632, which does not.
            if (product < 0 || product > 65535) fit_16 = false;
        }
    }
}

}  // namespace

QuantTables build_quant_tables(const std::array<int16_t, 64>& intra,
                               const std::array<int16_t, 64>& non_intra) {
    QuantTables tables;
    tables.intra_matrix = intra;
    tables.non_intra_matrix = non_intra;
    for (int k = 0; k < 64; ++k) {
        tables.intra_reciprocal[k] = reciprocal_of(intra[k]);
        tables.non_intra_reciprocal[k] = reciprocal_of(non_intra[k]);
    }
    // Must be set before the two fills, which never set it to true themselves.
    tables.products_fit_16 = true;
    fill_products(intra, tables.intra_products, tables.intra_products16, tables.products_fit_16);
    fill_products(non_intra, tables.non_intra_products, tables.non_intra_products16,
                  tables.products_fit_16);
    return tables;
}

}  // namespace vomex

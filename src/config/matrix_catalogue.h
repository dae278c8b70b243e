// The twelve built-in pairs of quantizer weighting matrices, the names that
// select and report them, and loading the pair in use into the settings.
// All matrices are in raster order: row = vertical frequency, DC first.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/encoder_settings.h"

namespace vomex {

inline constexpr int kCustomMatrixCode = 0;
inline constexpr int kCatalogueEntryCount = 12;

// A custom weight must have a 16-bit reciprocal (65536 / 1 does not fit, 0
// divides by zero) and fit the 8 bits of the sequence header.
constexpr bool custom_matrix_value_valid(std::int32_t value) {
    return value >= 2 && value <= 255;
}

struct MatrixCatalogueEntry {
    int code;
    std::string_view command_line_name;  // empty: not selectable by -matrix
    std::string_view ini_name;
    std::string_view shown_name;  // empty: the window and log show no name
    std::array<std::int16_t, 64> intra;
    std::array<std::int16_t, 64> non_intra;
};

// Entries for codes 1 ... 12, in code order (which is also the order the INI
// name search tries them).
std::span<const MatrixCatalogueEntry, kCatalogueEntryCount> matrix_catalogue();

// Code chosen by a -matrix value, compared after lower-casing; 1 for any name
// that is not in the catalogue's command-line names.
int matrix_code_from_command_line_name(std::string_view name);

// Name shown in the window and the log: "CUSTOM" for 0, the entry's name for
// 1 ... 11, empty for 12 and any other code.
std::string_view matrix_shown_name(int matrix_code);

// Copies the pair selected by matrix_code into intra_matrix and
// non_intra_matrix (code 0: the custom pair narrowed to 16 bits). A code
// outside 0 ... 12 leaves the matrices as they are.
void load_matrices(EncoderSettings& settings);

}  // namespace vomex

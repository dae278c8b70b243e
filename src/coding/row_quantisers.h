// One quantiser_scale_code per macroblock row from a picture's real-valued
// target quantiser: every row gets the integer part, and the busiest rows get
// one more so that the mean over the rows of non-zero activity follows the
// fraction. Also the frame activities the choice is based on.
#pragma once

#include <cstdint>
#include <span>

#include "coding/picture_records.h"
#include "dsp/kernels.h"

namespace vomex {

// Stack entries available to ix_sort (two per pending range).
inline constexpr int kIxSortStackEntries = 50;

// Fills index_out[0 ... n-1] with the 1-based positions 1 ... n of `values`
// in ascending order of value (index quicksort with a median-of-three pivot,
// straight insertion for ranges of at most 7 entries). A sort that would need
// more than stack_entries stack entries reports the ix_sort internal error
// and stops, leaving index_out a permutation that is not fully ordered.
// Returns false in that case.
bool ix_sort(std::span<const std::int32_t> values, std::span<int> index_out, ErrorReporter& errors,
             int stack_entries = kIxSortStackEntries);

// out[r] = quantiser_scale_code of macroblock row r (0 = top), for rows
// row_activity.size() (at most kMaxMacroblockRows).
void choose_row_quantisers(float q, std::span<const std::int32_t> row_activity,
                           std::span<std::int32_t> out, ErrorReporter& errors);

// Activity of every macroblock (its 16x16 luma variance divided by 256) and of
// every macroblock row (the sum over the row) of a width x height luma plane.
// mb_activity holds (width / 16) * (height / 16) entries, row_activity height / 16.
void compute_frame_activity(const DspKernels& kernels, const std::uint8_t* luma, int width,
                            int height, std::span<std::int32_t> mb_activity,
                            std::span<std::int32_t> row_activity);

}  // namespace vomex

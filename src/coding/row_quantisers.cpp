/*
 * Turns a picture's luma into one quantiser code per macroblock row. compute_frame_activity sums
 * block variances into row activities; choose_row_quantisers has ix_sort rank the rows by them and
 * gives the highest-ranked ones the larger of two neighbouring codes. Working storage is of fixed
 * size, so nothing is allocated.
 */
#include "coding/row_quantisers.h"

#include <array>
#include <cassert>
#include <cmath>
#include <utility>

namespace vomex {

namespace {

// Ranges up to this many entries are left to straight insertion.
constexpr int kInsertionRange = 7;

}  // namespace

bool ix_sort(std::span<const std::int32_t> values, std::span<int> index_out, ErrorReporter& errors,
             int stack_entries) {
    const int n = static_cast<int>(values.size());
    assert(index_out.size() >= values.size());
    assert(stack_entries <= kIxSortStackEntries);
    // 1-based views: idx(j) is the j-th entry of the order, val(p) the value of position p.
    auto idx = [&](int j) -> int& { return index_out[static_cast<std::size_t>(j - 1)]; };
    auto val = [&](int p) { return values[static_cast<std::size_t>(p - 1)]; };

    for (int j = 1; j <= n; ++j) idx(j) = j;
    std::array<int, kIxSortStackEntries> stack{};
    int top = 0;
    int l = 1;
    int r = n;
    for (;;) {
        // An empty input arrives here with l = 1 and r = 0, skips the insertion loop and returns
        // true with nothing written.
        if (r - l < kInsertionRange) {
            for (int j = l + 1; j <= r; ++j) {
                const int moving = idx(j);
                const std::int32_t v = val(moving);
                int i = j - 1;
                for (; i >= l && val(idx(i)) > v; --i) idx(i + 1) = idx(i);
                idx(i + 1) = moving;
            }
            if (top == 0) return true;
            // Ranges are pushed as l, then r, so they come off in reverse.
            r = stack[static_cast<std::size_t>(--top)];
            l = stack[static_cast<std::size_t>(--top)];
            continue;
        }
        // Median of entries l, m and r, with m moved to l + 1: afterwards
        // val(idx(l)) <= val(idx(l + 1)) <= val(idx(r)), and l + 1 is the pivot.
        const int m = (l + r) / 2;
        std::swap(idx(m), idx(l + 1));
        if (val(idx(l)) > val(idx(r))) std::swap(idx(l), idx(r));
        if (val(idx(l + 1)) > val(idx(r))) std::swap(idx(l + 1), idx(r));
        if (val(idx(l)) > val(idx(l + 1))) std::swap(idx(l), idx(l + 1));
        const int pivot = idx(l + 1);
        const std::int32_t pivot_value = val(pivot);
        // Entries l and r already lie on their sides, so both scans stop inside the range.
        int i = l + 1;
        int j = r;
        for (;;) {
            do ++i;
            while (val(idx(i)) < pivot_value);
            do --j;
            while (val(idx(j)) > pivot_value);
            // Both scans also stop on values equal to the pivot, which splits equal inputs evenly:
            // with 8 equal values i and j meet at 5, cross to i = 6 and j = 4, and leave ranges 1
            // to 3 and 6 to 8.
            if (j < i) break;
            std::swap(idx(i), idx(j));
        }
        idx(l + 1) = idx(j);
        idx(j) = pivot;
        // Checked after the pivot is in place, so a failed sort still leaves each position in
        // index_out exactly once.
        if (top + 2 > stack_entries) {
            errors.internal_error(kIxSortOverflowText);
            return false;
        }
        // Push the larger part, go on with the smaller one: the stack stays logarithmic.
        if (r - i + 1 >= j - l) {
            stack[static_cast<std::size_t>(top++)] = i;
            stack[static_cast<std::size_t>(top++)] = r;
            r = j - 1;
        } else {
            stack[static_cast<std::size_t>(top++)] = l;
            stack[static_cast<std::size_t>(top++)] = j - 1;
            l = i;
        }
    }
}

void choose_row_quantisers(float q, std::span<const std::int32_t> row_activity,
                           std::span<std::int32_t> out, ErrorReporter& errors) {
    const int rows = static_cast<int>(row_activity.size());
    assert(rows <= kMaxMacroblockRows && out.size() >= row_activity.size());
    if (q < 1.0f) q = 1.0f;
    // At q = 31, hi is 32 but w is 1, so k is 0 and no row gets 32.
    if (q > 31.0f) q = 31.0f;
    const auto lo = static_cast<std::int32_t>(q);
    const std::int32_t hi = lo + 1;
    // The share of active rows that stay at lo. For q = 5.25, lo is 5, hi 6 and w 0.75; with 30
    // active rows k is lround(7.5) = 8, and their mean code is 5 + 8 / 30, about 5.27.
    const float w = static_cast<float>(hi) - q;

    std::array<int, kMaxMacroblockRows> order{};
    ix_sort(row_activity, std::span<int>(order.data(), static_cast<std::size_t>(rows)), errors);

    int nonzero = 0;
    for (int r = 0; r < rows; ++r) {
        out[static_cast<std::size_t>(r)] = lo;
        if (row_activity[static_cast<std::size_t>(r)] != 0) ++nonzero;
    }
    // std::lround rounds halves away from zero.
    const long k = std::lround((1.0f - w) * static_cast<float>(nonzero));
    // k is at most nonzero and zero activities sort first, so walking down from the end of the
    // order reaches active rows only.
    for (long j = 0; j < k; ++j) {
        const int row = order[static_cast<std::size_t>(rows - 1 - j)];  // 1-based
        out[static_cast<std::size_t>(row - 1)] = hi;
    }
}

void compute_frame_activity(const DspKernels& kernels, const std::uint8_t* luma, int width,
                            int height, std::span<std::int32_t> mb_activity,
                            std::span<std::int32_t> row_activity) {
    alignas(16) std::uint8_t block[256];
    const int columns = width / 16;
    const int rows = height / 16;
    for (int row = 0; row < rows; ++row) {
        std::int32_t sum = 0;
        for (int column = 0; column < columns; ++column) {
            kernels.fetch_block_16x16(luma, block, column * 16, row * 16, width);
            std::int32_t variance = 0;
            kernels.block_variance(block, variance);
            // The unsigned shift gives 0 to 2^24 - 1, never a negative value that would sort below
            // the rows without activity.
            const auto activity =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(variance) >> 8);
            mb_activity[static_cast<std::size_t>(row * columns + column)] = activity;
            sum += activity;
        }
        row_activity[static_cast<std::size_t>(row)] = sum;
    }
}

}  // namespace vomex

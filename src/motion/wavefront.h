// The progress of each macroblock row through a picture's full-sample search,
// which the rows below wait on: a macroblock's candidates are the coarse
// vectors of its left, above-left, above and above-right neighbours, so row r
// may search column c once row r - 1 has finished column c + 1. The finished
// count of a row is published with release order after the row's vectors are
// written, and read with acquire order before they are.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

#include "coding/picture_records.h"
#include "coding/spin_wait.h"

namespace vomex {

class Wavefront {
  public:
    // Before a picture: no row has finished any macroblock.
    void reset(int rows) {
        for (int r = 0; r < rows; ++r) {
            finished_[index(r)].count.store(0, std::memory_order_relaxed);
        }
    }

    // Waits until row r - 1 has finished the macroblocks that column `column`
    // of row r reads (up to column + 1, or the whole row); row 0 never waits.
    void wait_for_row_above(int r, int column, int columns) const {
        if (r == 0) return;
        const std::atomic<int>& above = finished_[index(r - 1)].count;
        const int needed = std::min(column + 2, columns);
        const auto ready = [&] { return above.load(std::memory_order_acquire) >= needed; };
        if (spin_until(ready)) return;
        for (int seen = above.load(std::memory_order_acquire); seen < needed;
             seen = above.load(std::memory_order_acquire)) {
            above.wait(seen, std::memory_order_acquire);
        }
    }

    // Row r has finished its first `count` macroblocks.
    void finished(int r, int count) {
        std::atomic<int>& mine = finished_[index(r)].count;
        // Sequentially consistent, not just release: the notification checks
        // for sleeping waiters without a lock, and a release store could be
        // ordered after that check and leave a waiter asleep.
        mine.store(count, std::memory_order_seq_cst);
        mine.notify_all();
    }

  private:
    static std::size_t index(int r) { return static_cast<std::size_t>(r); }

    // One cache line per row: neighbouring rows are written by different
    // threads once per macroblock.
    struct alignas(64) Progress {
        std::atomic<int> count{0};
    };
    std::array<Progress, kMaxMacroblockRows> finished_{};
};

}  // namespace vomex

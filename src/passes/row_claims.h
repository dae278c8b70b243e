// How a thread team hands out the rows of one stage. Rows that wait for the
// row above are claimed from one counter, so they start in increasing order.
// Independent rows are split into one block of neighbouring rows per lane,
// the same blocks in every stage with the same row count, so that a lane
// finds the rows it predicted still in its cache when it codes them; a lane
// whose block is done takes rows from the others' blocks.
//
// Threads: reset by the thread that opens a stage before any lane claims
// (publishing the stage must order the two); claim is safe from every lane
// at once.
#pragma once

#include <array>
#include <atomic>

#include "coding/row_runner.h"
#include "config/encoder_settings.h"

namespace vomex {

class RowClaims {
  public:
    // rows >= 0; lanes 1 ... kMaxThreads.
    void reset(int rows, int lanes, RowDependency dependency) {
        lanes_ = dependency == RowDependency::row_above ? 1 : lanes;
        for (int l = 0; l < lanes_; ++l) {
            Block& block = blocks_[static_cast<std::size_t>(l)];
            block.next.store(rows * l / lanes_, std::memory_order_relaxed);
            block.end = rows * (l + 1) / lanes_;
        }
    }

    // The next row for lane `lane` (0 ... lanes - 1) to run: from its own
    // block first, then from the following lanes' blocks; -1 when every row
    // has been claimed.
    int claim(int lane) {
        const int own = lane < lanes_ ? lane : 0;
        for (int i = 0; i < lanes_; ++i) {
            Block& block = blocks_[static_cast<std::size_t>((own + i) % lanes_)];
            if (block.next.load(std::memory_order_relaxed) >= block.end) continue;
            const int row = block.next.fetch_add(1, std::memory_order_relaxed);
            if (row < block.end) return row;
        }
        return -1;
    }

  private:
    // Its own cache line: each lane claims from its block once per row.
    struct alignas(64) Block {
        std::atomic<int> next{0};
        int end = 0;
    };
    std::array<Block, kMaxThreads> blocks_{};
    int lanes_ = 1;
};

}  // namespace vomex

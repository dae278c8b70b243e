// Helpers of the trellis tests: a generator that is the same on every
// library, and the exhaustive search the trellis is held against.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace vomex::trellis_test {

using Block = std::array<std::int16_t, 64>;

class Random {
  public:
    explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    // Uniform in lo ... hi.
    int next(int lo, int hi) {
        state_ = state_ * 1664525u + 1013904223u;
        return lo + static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
    }

  private:
    std::uint32_t state_;
};

// The least cost over every combination of the levels at `positions`, each as
// it is, one step nearer zero or zero; and the cost with all of them zero.
struct SearchResult {
    double best;
    double all_zero;
};

template <class Cost>
SearchResult exhaustive_search(const Block& plain, const std::vector<int>& positions, Cost&& cost) {
    Block zero = plain;
    for (int k : positions) zero[static_cast<std::size_t>(k)] = 0;
    SearchResult result{cost(plain), cost(zero)};
    int combinations = 1;
    for (std::size_t i = 0; i < positions.size(); ++i) combinations *= 3;
    for (int code = 0; code < combinations; ++code) {
        Block candidate = plain;
        int rest = code;
        for (int k : positions) {
            const int choice = rest % 3;
            rest /= 3;
            const int v = plain[static_cast<std::size_t>(k)];
            const int nearer = v > 0 ? v - 1 : v + 1;
            candidate[static_cast<std::size_t>(k)] =
                static_cast<std::int16_t>(choice == 0   ? v
                                          : choice == 1 ? nearer
                                                        : 0);
        }
        result.best = std::min(result.best, cost(candidate));
    }
    return result;
}

}  // namespace vomex::trellis_test

/*
 * Finds the closest name by computing the edit distance to every candidate and keeping the best
 * one within both limits.
 */
#include "config/nearest_name.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace vomex {

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // One row of the classic table; names are short.
    std::vector<std::size_t> row(b.size() + 1);
    // Turning an empty a into the first j characters of b takes j insertions.
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before row[j] is overwritten, because the next column needs it as its
            // diagonal.
            const std::size_t above = row[j];
            const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string_view nearest_name(std::string_view typed, std::span<const std::string_view> names,
                              std::size_t max_edits) {
    std::string_view best;
    std::size_t best_edits = max_edits + 1;
    for (const std::string_view name : names) {
        const std::size_t edits = edit_distance(typed, name);
        // The strict comparison keeps the earlier name on a tie. One edit needs at least three
        // typed characters, since 1 * 2 < 2 is false.
        if (edits < best_edits && edits * 2 < typed.size()) {
            best = name;
            best_edits = edits;
        }
    }
    return best;
}

}  // namespace vomex

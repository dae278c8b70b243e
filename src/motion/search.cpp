#include "motion/search.h"

#include <algorithm>
#include <cstdlib>

namespace vomex {
namespace {

constexpr Position operator+(Position a, Position b) {
    return {a.x + b.x, a.y + b.y};
}

bool within_range(Position p, Position origin, SearchRange range) {
    return std::abs(p.x - origin.x) <= range.x && std::abs(p.y - origin.y) <= range.y;
}

// Measures the points of one macroblock's search: SAD and cost.
struct Probe {
    const DspKernels& kernels;
    const LumaPlane& reference;
    const std::uint8_t* current;
    Position origin;
    const VectorPrice& price;

    SearchResult at(Position p) const {
        const std::int32_t sad = sad_or_unusable(kernels, reference, current, p);
        if (sad == kUnusableSad || !price.enabled()) return {p, sad, sad};
        const MotionVector vector{static_cast<std::int16_t>(2 * (p.x - origin.x)),
                                  static_cast<std::int16_t>(2 * (p.y - origin.y))};
        return {p, sad, sad + price.of(vector)};
    }
};

// One round of a descent pattern around `centre`, against the running best.
// True when some point beat it.
template <std::size_t N>
bool pattern_round(const Probe& probe, Position centre, const std::array<Position, N>& offsets,
                   SearchResult& best) {
    bool improved = false;
    for (const Position offset : offsets) {
        const SearchResult point = probe.at(centre + offset);
        if (point.cost < best.cost) {
            best = point;
            improved = true;
        }
    }
    return improved;
}

constexpr std::array<Position, 8> kLargeDiamond = {
    {{0, -2}, {-1, -1}, {1, -1}, {-2, 0}, {2, 0}, {-1, 1}, {1, 1}, {0, 2}}};
constexpr std::array<Position, 4> kSmallDiamond = {{{0, -1}, {-1, 0}, {1, 0}, {0, 1}}};

// The cross's four directions; opposite directions add up to 3.
enum CrossDirection { kUp = 0, kLeft = 1, kRight = 2, kDown = 3 };
constexpr std::array<Position, 4> kCrossSteps = {{{0, -1}, {-1, 0}, {1, 0}, {0, 1}}};

// The cross keeps its centre one sample inside the picture so that all four
// neighbours are inside. A picture one macroblock wide (or high) has no such
// column (or row): there the centre stays at 0 and the neighbours across that
// axis are simply never inside.
struct CrossBox {
    int min_x, max_x, min_y, max_y;

    static CrossBox of(const LumaPlane& reference) {
        const int last_x = reference.width - 16;
        const int last_y = reference.height - 16;
        const int min_x = std::min(1, last_x);
        const int min_y = std::min(1, last_y);
        return {min_x, std::max(last_x - 1, min_x), min_y, std::max(last_y - 1, min_y)};
    }

    Position clamp(Position p) const {
        return {std::clamp(p.x, min_x, max_x), std::clamp(p.y, min_y, max_y)};
    }
};

// Whether the cross may look further in the direction it just moved.
bool room_ahead(const LumaPlane& reference, Position centre, int direction) {
    switch (direction) {
        case kUp:
            return centre.y > 1;
        case kLeft:
            return centre.x > 1;
        case kRight:
            return centre.x < reference.width - 17;
        default:
            return centre.y < reference.height - 17;
    }
}

}  // namespace

std::int32_t sad_or_unusable(const DspKernels& kernels, const LumaPlane& reference,
                             const std::uint8_t* current, Position p) {
    if (!block_inside(reference, p)) return kUnusableSad;
    std::int32_t sad = 0;
    kernels.sad_at(reference.samples, p.x, p.y, reference.width, current, sad);
    return sad;
}

CandidatePhaseResult candidate_phase(const DspKernels& kernels, const LumaPlane& reference,
                                     const std::uint8_t* current, const CandidateList& candidates,
                                     Position origin, const VectorPrice& price) {
    const Probe probe{kernels, reference, current, origin, price};
    std::array<SearchResult, kCandidateCount> points;
    for (std::size_t i = 0; i < points.size(); ++i) points[i].position = candidates.position[i];
    const auto measure = [&](int k) {
        const auto i = static_cast<std::size_t>(k);
        if (candidates.valid[i]) points[i] = probe.at(candidates.position[i]);
        return points[i];
    };

    // The zero vector, the left neighbour and the neighbours' mean are the
    // likeliest matches: each may end the search on its own.
    for (const int k : {0, 1, 7}) {
        const SearchResult point = measure(k);
        if (point.cost < kGoodEnoughSad) return {point, true};
    }
    for (int k = 2; k <= 6; ++k) measure(k);

    const SearchResult best = *std::min_element(
        points.begin(), points.end(),
        [](const SearchResult& a, const SearchResult& b) { return a.cost < b.cost; });
    return {best, best.cost <= kGoodEnoughSad};
}

SearchResult diamond_search(const DspKernels& kernels, const LumaPlane& reference,
                            const std::uint8_t* current, const CandidateList& candidates,
                            Position origin, SearchRange range, const VectorPrice& price) {
    const CandidatePhaseResult phase =
        candidate_phase(kernels, reference, current, candidates, origin, price);
    if (phase.finished) return phase.best;

    const Probe probe{kernels, reference, current, origin, price};
    SearchResult best = phase.best;
    for (;;) {
        const bool improved = pattern_round(probe, best.position, kLargeDiamond, best);
        if (!improved || best.cost < kGoodEnoughSad ||
            !within_range(best.position, origin, range)) {
            break;
        }
    }
    pattern_round(probe, best.position, kSmallDiamond, best);
    return best;
}

SearchResult cross_search(const DspKernels& kernels, const LumaPlane& reference,
                          const std::uint8_t* current, const CandidateList& candidates,
                          Position origin, SearchRange range, const VectorPrice& price) {
    const CrossBox box = CrossBox::of(reference);
    const Probe probe{kernels, reference, current, origin, price};
    const CandidatePhaseResult phase =
        candidate_phase(kernels, reference, current, candidates, origin, price);
    // A clamped centre keeps the candidate's SAD and cost. Under -hq results
    // stay where they were measured: the clamp would code a vector other than
    // the one priced, and on the picture's border buy one for static content.
    const auto clamped = [&](SearchResult r) {
        if (!price.enabled()) r.position = box.clamp(r.position);
        return r;
    };
    if (phase.finished) return clamped(phase.best);

    SearchResult centre = clamped(phase.best);
    std::array<SearchResult, 4> neighbour{};
    for (int k = 0; k < 4; ++k) {
        neighbour[static_cast<std::size_t>(k)] =
            probe.at(centre.position + kCrossSteps[static_cast<std::size_t>(k)]);
    }

    for (bool first_move = true;; first_move = false) {
        int chosen = -1;
        std::int32_t chosen_cost = centre.cost;
        for (int k = 0; k < 4; ++k) {
            if (neighbour[static_cast<std::size_t>(k)].cost < chosen_cost) {
                chosen_cost = neighbour[static_cast<std::size_t>(k)].cost;
                chosen = k;
            }
        }
        if (chosen < 0) return clamped(centre);

        // The old centre, behind the move, now ties the centre and can never win again.
        const int behind = 3 - chosen;
        const SearchResult old_centre = centre;
        centre = neighbour[static_cast<std::size_t>(chosen)];
        neighbour[static_cast<std::size_t>(behind)] = {old_centre.position, centre.sad,
                                                       centre.cost};

        if ((first_move && centre.cost < kGoodEnoughSad) || centre.cost < kCrossStopSad ||
            !within_range(centre.position, origin, range)) {
            return clamped(centre);
        }

        if (!room_ahead(reference, centre.position, chosen)) {
            // At the edge: one last step sideways, returned where it lands.
            const bool vertical = chosen == kUp || chosen == kDown;
            const std::array<int, 2> sideways =
                vertical ? std::array<int, 2>{kLeft, kRight} : std::array<int, 2>{kUp, kDown};
            SearchResult best = centre;
            for (const int k : sideways) {
                const SearchResult point =
                    probe.at(centre.position + kCrossSteps[static_cast<std::size_t>(k)]);
                if (point.cost < best.cost) best = point;
            }
            return best;
        }

        for (int k = 0; k < 4; ++k) {
            if (k == behind) continue;
            neighbour[static_cast<std::size_t>(k)] =
                probe.at(centre.position + kCrossSteps[static_cast<std::size_t>(k)]);
        }
    }
}

SearchResult full_sample_search(const DspKernels& kernels, int search_level,
                                const LumaPlane& reference, const std::uint8_t* current,
                                const CandidateList& candidates, Position origin, SearchRange range,
                                const VectorPrice& price) {
    if (search_level == 1) {
        return cross_search(kernels, reference, current, candidates, origin, range, price);
    }
    return diamond_search(kernels, reference, current, candidates, origin, range, price);
}

}  // namespace vomex

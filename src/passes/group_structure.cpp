#include "passes/group_structure.h"

#include <array>
#include <initializer_list>

namespace vomex {
namespace {

// Span lengths of one group in display order; at most one span per picture,
// held in place so that building a structure allocates nothing.
struct Spans {
    std::array<int, kMaxGroupLength> lengths{};
    int count = 0;

    Spans() = default;
    Spans(std::initializer_list<int> list) {
        for (int length : list) lengths[count++] = length;
    }
    void push_back(int length) { lengths[count++] = length; }
    const int* begin() const { return lengths.data(); }
    const int* end() const { return lengths.data() + count; }
};

int ceil_div(int a, int b) {
    return (a + b - 1) / b;
}

// Span lengths (B-run plus its P) covering `pictures` pictures with at most
// `longest` per span, as evenly as possible; shorter spans first or last.
Spans balanced_spans(int pictures, int longest, bool shorter_first) {
    Spans spans;
    if (pictures <= 0) return spans;
    const int count = ceil_div(pictures, longest);
    const int base = pictures / count;
    const int longer = pictures % count;  // spans of length base + 1
    for (int s = 0; s < count; ++s) {
        const bool is_longer = shorter_first ? s >= count - longer : s < longer;
        spans.push_back(base + (is_longer ? 1 : 0));
    }
    return spans;
}

struct Layout {
    int leading_b = 0;  // B-pictures before the I-picture of an open group
    Spans spans;
};

Layout layout_for(bool closed, int m, int n) {
    if (closed || m == 0 || n == 1) {
        return {0, balanced_spans(n - 1, m + 1, true)};
    }
    switch (m) {
        case 1:
            return {1, balanced_spans(n - 2, 2, false)};
        case 2:
            if (n == 2) return {1, {}};
            if (n == 4) return {1, {2}};
            return {2, balanced_spans(n - 3, 3, false)};
        default:
            if (n == 2) return {1, {}};
            if (n == 3) return {2, {}};
            if (n == 5) return {1, {3}};
            if (n % 4 == 0) return {3, balanced_spans(n - 4, 4, true)};
            return {2, balanced_spans(n - 3, 4, true)};
    }
}

}  // namespace

GroupStructure build_group_structure(bool closed, int m, int n) {
    GroupStructure group;
    group.n = n;
    group.m = m;
    group.closed = closed;
    const Layout layout = layout_for(closed, m, n);

    // Display order: leading B-pictures, the I-picture, then the spans.
    int d = 0;
    for (int b = 0; b < layout.leading_b; ++b) group.pictures[d++].type = PictureType::B;
    const int i_display = d;
    group.pictures[d++].type = PictureType::I;
    for (int span : layout.spans) {
        for (int b = 0; b < span - 1; ++b) group.pictures[d++].type = PictureType::B;
        group.pictures[d++].type = PictureType::P;
    }

    // References: the nearest reference picture before (slot 1 before the
    // I-picture) and, for B-pictures, the nearest one after.
    int previous_reference_slot = kAnchorSlot;
    for (int p = 0; p < n; ++p) {
        GroupPicture& picture = group.pictures[p];
        picture.display = p;
        if (picture.type == PictureType::B) {
            picture.forward_slot = previous_reference_slot;
            int next = p + 1;
            while (group.pictures[next].type == PictureType::B) ++next;
            picture.backward_slot = next + 2;
        } else {
            if (picture.type == PictureType::P) picture.forward_slot = previous_reference_slot;
            previous_reference_slot = picture.slot();
        }
    }

    // Coding order: the I-picture, the leading B-pictures, then each span's P
    // followed by its B-pictures.
    int k = 0;
    group.coding_order[k++] = i_display;
    for (int b = 0; b < layout.leading_b; ++b) group.coding_order[k++] = b;
    int span_start = i_display + 1;
    for (int span : layout.spans) {
        group.coding_order[k++] = span_start + span - 1;
        for (int b = 0; b < span - 1; ++b) group.coding_order[k++] = span_start + b;
        span_start += span;
    }
    return group;
}

std::string display_pattern(const GroupStructure& group) {
    std::string pattern;
    for (int p = 0; p < group.n; ++p) {
        pattern += "?IPB"[coding_type_code(group.pictures[p].type)];
    }
    return pattern;
}

int split_group_length(int m, int i) {
    if (i <= 3) return i;
    switch (m) {
        case 0:
            return ceil_div(i, 2);
        case 1:
            if (i == 4) return 2;
            if (i <= 8) return 4;
            if (i <= 12) return 6;
            if (i <= 16) return 8;
            if (i <= 20) return 10;
            if (i <= 24) return 12;
            if (i <= 30) return 14;
            return 2 * ceil_div(i - 2, 4);
        default:
            if (i <= 8) return 3;
            return 3 * ceil_div(i, 6);
    }
}

}  // namespace vomex

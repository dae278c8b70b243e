#include "input/pulldown.h"

#include <algorithm>

namespace vomex {

bool any_repeated_field(std::span<const PictureFields> pictures) {
    return std::any_of(pictures.begin(), pictures.end(),
                       [](const PictureFields& p) { return p.repeat_first_field; });
}

std::vector<FieldSources> one_frame_per_picture(std::size_t picture_count) {
    std::vector<FieldSources> frames(picture_count);
    for (std::size_t i = 0; i < picture_count; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        frames[i] = {index, index};
    }
    return frames;
}

std::vector<FieldSources> honour_pulldown(std::span<const PictureFields> pictures) {
    if (!any_repeated_field(pictures)) return one_frame_per_picture(pictures.size());

    std::vector<FieldSources> frames;
    frames.reserve(pictures.size() + pictures.size() / 4 + 1);
    // The frame being assembled: where its top and bottom rows were last
    // taken from. It starts as a copy of the first picture.
    FieldSources pending{0, 0};
    // True while a top field waits for the bottom field that follows it.
    bool top_waiting = false;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto p = static_cast<std::int32_t>(i);
        const PictureFields& fields = pictures[i];
        // A picture whose first field does not continue the sequence flips
        // the expectation instead of being dropped.
        if (top_waiting == fields.top_field_first) top_waiting = !top_waiting;
        if (!top_waiting) {
            frames.push_back({p, p});
            if (fields.repeat_first_field) {
                pending.top = p;  // the repeated top field opens the next frame
                top_waiting = true;
            }
            continue;
        }
        pending.bottom = p;
        frames.push_back(pending);
        if (fields.repeat_first_field) {
            frames.push_back({p, p});  // its top field and the repeated bottom field
            top_waiting = false;
        } else {
            pending.top = p;  // its top field waits for the next bottom field
        }
    }
    return frames;
}

std::vector<FieldSources> force_film(std::span<const PictureFields> pictures) {
    // First field of every picture on the display's field sequence.
    std::vector<std::int64_t> first_field(pictures.size());
    std::int64_t fields = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        first_field[i] = fields;
        fields += pictures[i].repeat_first_field ? 3 : 2;
    }
    const std::int64_t count = 2 * fields / 5;
    std::vector<FieldSources> frames(static_cast<std::size_t>(count));
    std::size_t picture = 0;
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t field = (10 * k + 5) / 4;
        while (picture + 1 < pictures.size() && first_field[picture + 1] <= field) ++picture;
        const auto p = static_cast<std::int32_t>(picture);
        frames[static_cast<std::size_t>(k)] = {p, p};
    }
    return frames;
}

}  // namespace vomex

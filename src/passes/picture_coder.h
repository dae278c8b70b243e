// What the pass driver needs from the picture encoders: code one picture of
// the current group into the GOP buffer, and keep the last reference picture
// of a group as the next group's anchor.
#pragma once

#include <cstdint>
#include <optional>

#include "coding/coding_context.h"
#include "coding/pass_identity.h"
#include "coding/statistics_records.h"
#include "input/frame_store.h"
#include "passes/group_structure.h"
#include "passes/preview_schedule.h"

namespace vomex {

class PictureCoder {
  public:
    virtual ~PictureCoder() = default;

    // Before each pass (the one-pass modes run as the first), and where the
    // pictures' decisions go in pass 1 of a two-pass encode (null otherwise).
    virtual void start_pass(PassIdentity pass, StatsFile* statistics) {
        static_cast<void>(pass);
        static_cast<void>(statistics);
    }

    // Before the first picture of a group (and before a group is coded again):
    // clears the per-picture working records of the group, then puts back
    // the decisions pass 1 recorded for its pictures when there are any
    // (pass 2). first_display is the display index, in the pass, of the
    // group's first picture in display order (the pictures coded before it).
    virtual void begin_group(const GroupStructure& group, std::int64_t first_display,
                             const RecordedPictures* recorded) = 0;

    // Codes one picture with its slots and references from the group structure;
    // quant is the picture's quantizer in quantiser_scale_code units (1 ... 31),
    // lambda_scale its -hq lambda scale (0 ... 1, CodingContext::lambda_scale).
    // The temporal reference is the picture's display position.
    virtual void encode_picture(const GroupPicture& picture, float quant, float lambda_scale) = 0;

    // Copies the reconstruction of the reference picture in `slot` into the
    // anchor slot 1, for the next group's leading B-pictures and first P-picture.
    virtual void keep_anchor(int slot) = 0;

    // Before a group is coded again: takes back the `pictures` pictures its
    // last coding counted, so the coder's picture counter is where it was when
    // the group began. A coder that counts pictures must override it.
    virtual void undo_group(int pictures) { static_cast<void>(pictures); }

    // The planes of a group slot's source frame (source mode) or of its
    // reconstruction (coded mode), for the preview; valid until the next
    // group is coded. Empty for a coder that keeps no pictures.
    virtual std::optional<ConstFramePlanes> picture_planes(int slot, PreviewMode mode) const {
        static_cast<void>(slot);
        static_cast<void>(mode);
        return std::nullopt;
    }
};

}  // namespace vomex

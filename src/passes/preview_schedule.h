// When a pass shows a preview picture: counters of the pictures and of the
// I-pictures coded since the pass began (or since the last drawing), checked
// after every accepted group. Source mode shows the source frame of the most
// recently coded picture every 30 pictures; coded mode shows the
// reconstruction of the most recent I-picture every second I-picture.
#pragma once

#include "passes/group_structure.h"

namespace vomex {

enum class PreviewMode {
    source,  // pass 1 of a two-pass encode
    coded,   // the constant-quantizer modes and pass 2
};

inline constexpr int kSourcePreviewInterval = 30;  // pictures
inline constexpr int kCodedPreviewInterval = 2;    // I-pictures

// Which picture to show: the group slot and whether its source frame or its
// reconstruction.
struct PreviewChoice {
    int slot = 0;  // 0: nothing to show
    PreviewMode mode = PreviewMode::source;
};

class PreviewSchedule {
  public:
    explicit PreviewSchedule(PreviewMode mode = PreviewMode::source) : mode_(mode) {}

    // After an accepted group: counts its pictures and, when the preview is
    // on and the counter of this mode has reached its interval, resets that
    // counter and names the picture to show. The counters run whether the
    // preview is on or not.
    PreviewChoice group_coded(const GroupStructure& group, bool preview_on);

    PreviewMode mode() const { return mode_; }
    int pictures() const { return pictures_; }
    int i_pictures() const { return i_pictures_; }

  private:
    PreviewMode mode_;
    int pictures_ = 0;
    int i_pictures_ = 0;
};

}  // namespace vomex

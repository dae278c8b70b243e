/*
 * Feeds pass 2 with the recorded groups, in file order. prepare resets the counters and opens the
 * statistics; each next_group call then reads one record into group_, restores its row activities
 * and fills the group's slots from the source. structure and recorded_pictures answer from group_,
 * so they describe the group delivered last, until the next call overwrites it.
 */
#include "passes/recorded_groups.h"

#include "io/encode_error.h"
#include "passes/frame_slots.h"
#include "passes/pass_context.h"

namespace vomex {
namespace {

[[noreturn]] void unreadable(const char* message) {
    throw EncodeError(EncodeErrorKind::statistics_unreadable, message);
}

}  // namespace

RecordedGroups::RecordedGroups(RecordedGroupsLinks links) : links_(std::move(links)) {}

void RecordedGroups::prepare() {
    const EncoderSettings& s = links_.settings;
    links_.frames.set_picture_size(s.width, s.height);
    links_.analysis.set_picture_size(s.width, s.height);
    groups_read_ = 0;
    next_frame_ = s.start_frame;
    frames_left_ = s.frame_count;
    if (!open_statistics_for_reading(links_.stats)) {
        unreadable("the first-pass statistics file cannot be read back");
    }
}

GroupDecision RecordedGroups::next_group() {
    if (frames_left_ <= 0) return {};
    // Frames are still owed here, so running out of records means the file is too short. The
    // kMaxGroups test bounds the count whatever group_count says.
    if (groups_read_ >= links_.group_count || groups_read_ >= kMaxGroups) {
        unreadable("the first-pass statistics hold fewer frames than the encode");
    }
    if (!read_group_record(links_.stats, links_.settings, group_)) {
        unreadable("the first-pass statistics file cannot be read back");
    }
    const GroupStructure& group = group_.structure;
    // Tested before any counter moves or frame is read: with 5 frames left, a record of 12 would
    // otherwise read 7 frames past the range and leave frames_left_ at -7.
    if (group.n > frames_left_) {
        unreadable("the first-pass statistics hold more frames than the encode");
    }
    ++groups_read_;
    restore_row_activities(group_, links_.analysis);
    read_frames(group.n);
    // Only now, because read_frames counts its source frames from the group's first one.
    next_frame_ += group.n;
    frames_left_ -= group.n;
    return GroupDecision{group.n, group.m, group.closed, false};
}

GroupStructure RecordedGroups::structure(const GroupDecision&) const {
    return group_.structure;
}

const RecordedPictures* RecordedGroups::recorded_pictures() const {
    return &group_.pictures;
}

// Must run before the next next_group, which reads new frames over the group's slots.
void RecordedGroups::group_coded(int last_reference_slot) {
    // The next group's leading B-pictures and first P-picture refer to it.
    if (group_.structure.m == 0 || last_reference_slot == kAnchorSlot) return;
    copy_frame_slot(links_.kernels, links_.settings, links_.frames, links_.analysis,
                    last_reference_slot, kAnchorSlot);
}

// Display position d of the group comes from source frame next_frame_ + d.
void RecordedGroups::read_frames(int n) {
    for (int d = 0; d < n; ++d) {
        // Once a quit is under way the source must not be called.
        if (links_.source_reading_enabled.load() == 0) return;
        const int frame_number = next_frame_ + d;
        const FramePlanes p = links_.frames.planes(group_slot_of_display(d));
        // A failed frame does not end the loop; the frames after it are still read.
        if (links_.source.get_frame(frame_number, p.y, p.u, p.v) != kStatusOk) {
            report_read_failure(links_.status, links_.read_failed, PassIdentity::second,
                                links_.settings.input_kind, frame_number);
        }
    }
}

}  // namespace vomex

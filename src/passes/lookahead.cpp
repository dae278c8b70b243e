#include "passes/lookahead.h"

#include <algorithm>
#include <array>
#include <utility>

#include "coding/row_quantisers.h"
#include "config/encoder_settings.h"
#include "passes/frame_slots.h"

namespace vomex {
namespace {

constexpr int next_ring_position(int position) {
    return position == kRingSlotCount ? 1 : position + 1;
}

}  // namespace

LookAhead::LookAhead(LookAheadLinks links)
    : links_(std::move(links)), rules_(gop_rules_of(links_.settings)) {}

LookAhead::~LookAhead() {
    wait_for_read_ahead();
}

void LookAhead::prepare() {
    wait_for_read_ahead();
    const EncoderSettings& s = links_.settings;
    links_.frames.set_picture_size(s.width, s.height);
    links_.analysis.set_picture_size(s.width, s.height);
    rules_ = gop_rules_of(s);

    next_frame_ = s.start_frame;
    frames_to_read_ = s.frame_count;
    free_slots_ = kRingSlotCount;
    write_position_ = 1;
    source_ended_ = false;
    unreported_count_ = 0;

    analysis_position_ = 1;
    frames_to_analyse_ = s.frame_count;
    unanalysed_ = 0;
    analysis_frame_ = s.start_frame;
    scene_history_.reset();
    last_pair_ = {};

    code_position_ = 1;
    frames_to_code_ = s.frame_count;
    history_ = {};
    group_m_ = 0;
}

GroupDecision LookAhead::next_group() {
    wait_for_read_ahead();
    fill_ring();
    analyse();
    report_read_errors();
    if (frames_to_code_ <= 0) return {0, 0, history_.closed_next, source_ended_};

    // The analysed frames from the group's first one on. After filling, the
    // ring is full (79 analysed) or holds every frame left (all analysed),
    // which covers the longest look-ahead.
    std::array<std::int32_t, kMaxLookAhead> metric{};
    std::array<std::int32_t, kMaxLookAhead> motion{};
    const int window = std::min(frames_to_code_, kMaxLookAhead);
    for (int k = 0, position = code_position_; k < window; ++k) {
        const int slot = ring_slot(position);
        metric[static_cast<std::size_t>(k)] = links_.analysis.scene_metric(slot);
        motion[static_cast<std::size_t>(k)] = links_.analysis.motion(slot);
        position = next_ring_position(position);
    }
    const GroupChoice choice = decide_group(
        rules_, std::span(metric).first(static_cast<std::size_t>(window)),
        std::span(motion).first(static_cast<std::size_t>(window)), frames_to_code_, history_);
    search_range_x_ = kSearchRangeX;
    search_range_y_ = kSearchRangeY;
    hand_over(choice.n);
    group_m_ = choice.m;
    start_read_ahead();
    return {choice.n, choice.m, choice.closed, source_ended_ && frames_to_code_ == 0};
}

// The ring slots the group left are filled and measured while it is coded:
// they are apart from the group slots, the anchor and the group's analysis.
void LookAhead::start_read_ahead() {
    if (links_.prefetch == nullptr || !ring_open()) return;
    links_.prefetch->start([this] {
        while (ring_open() && !source_ended_) {
            if (links_.gate != nullptr && !links_.gate->pass()) return;
            fill_one();
        }
        analyse();
    });
}

void LookAhead::wait_for_read_ahead() {
    if (links_.prefetch != nullptr) links_.prefetch->wait();
}

void LookAhead::group_coded(int last_reference_slot) {
    // The next group's leading B-pictures and first P-picture refer to it.
    if (group_m_ > 0 && last_reference_slot != kAnchorSlot) {
        copy_frame(last_reference_slot, kAnchorSlot);
    }
    if (!rules_.closed_gops) history_.closed_next = false;
}

void LookAhead::fill_ring() {
    while (ring_open() && !source_ended_) fill_one();
}

// Reads the next frame into the ring and measures its activity.
void LookAhead::fill_one() {
    const EncoderSettings& s = links_.settings;
    const int slot = ring_slot(write_position_);
    // Once a quit is under way the source must not be called; the ring
    // still moves so the pass can wind down.
    if (links_.source_reading_enabled.load() != 0) {
        read_frame(slot);
        if (source_ended_) return;
    }
    compute_frame_activity(links_.kernels, links_.frames.planes(slot).y, s.width, s.height,
                           links_.analysis.mb_activity(slot), links_.analysis.row_activity(slot));
    write_position_ = next_ring_position(write_position_);
    --free_slots_;
    ++next_frame_;
    --frames_to_read_;
    ++unanalysed_;
}

void LookAhead::read_frame(int slot) {
    const FramePlanes p = links_.frames.planes(slot);
    const int status = links_.source.get_frame(next_frame_, p.y, p.u, p.v);
    if (status == kStatusOk) return;
    if (!links_.source.can_seek()) {
        // A stream delivers nothing after a failure: its end (or a broken
        // frame) ends the range with the frames read so far.
        if (status != kStatusEndOfInput) keep_read_error(next_frame_);
        end_of_stream();
        return;
    }
    // The slot keeps whatever the buffer held and is coded as it is.
    keep_read_error(next_frame_);
}

void LookAhead::keep_read_error(int frame_number) {
    // Between two reports at most the ring's slots are read.
    unreported_errors_[static_cast<std::size_t>(unreported_count_++)] = frame_number;
}

void LookAhead::report_read_errors() {
    for (int i = 0; i < unreported_count_; ++i) {
        report_read_failure(links_.status, links_.read_failed, PassIdentity::first,
                            links_.settings.input_kind,
                            unreported_errors_[static_cast<std::size_t>(i)]);
    }
    unreported_count_ = 0;
}

void LookAhead::end_of_stream() {
    frames_to_analyse_ -= frames_to_read_;
    frames_to_code_ -= frames_to_read_;
    frames_to_read_ = 0;
    source_ended_ = true;
}

void LookAhead::analyse() {
    const EncoderSettings& s = links_.settings;
    const FrameStore& store = links_.frames;
    FrameAnalysis& analysis = links_.analysis;
    while (unanalysed_ >= 2) {
        const int slot = ring_slot(analysis_position_);
        const int successor = ring_slot(next_ring_position(analysis_position_));
        const PlaneDifferences d =
            plane_differences(links_.kernels, store.planes(slot), store.planes(successor),
                              s.luma_size, s.chroma_size);
        last_pair_ = d;
        analysis.motion(slot) = motion_of(d);
        analysis.scene_metric(slot) = s.scene_change_detection ? scene_history_.push(d) : 0;
        if (chapter_mark(analysis_frame_)) analysis.scene_metric(slot) = kForcedCutMetric;

        analysis_position_ = next_ring_position(analysis_position_);
        --frames_to_analyse_;
        --unanalysed_;
        ++analysis_frame_;
    }
    if (unanalysed_ == 1 && frames_to_analyse_ == 1 && frames_to_read_ == 0) {
        analyse_last_frame();
    }
}

void LookAhead::analyse_last_frame() {
    const int slot = ring_slot(analysis_position_);
    FrameAnalysis& analysis = links_.analysis;
    // No successor: the last pair stands in for the difference to the next
    // frame.
    analysis.motion(slot) = motion_of(last_pair_);
    analysis.scene_metric(slot) = links_.settings.scene_change_detection ? last_pair_.sum() - 3 : 0;
    if (chapter_mark(analysis_frame_)) analysis.scene_metric(slot) = kForcedCutMetric;

    analysis_position_ = next_ring_position(analysis_position_);
    --frames_to_analyse_;
    --unanalysed_;
    ++analysis_frame_;
}

bool LookAhead::chapter_mark(int frame_number) const {
    const auto& marks = links_.settings.chapter_marks;
    return frame_number >= 0 && static_cast<std::size_t>(frame_number) < marks.size() &&
           marks[static_cast<std::size_t>(frame_number)] != 0;
}

void LookAhead::hand_over(int n) {
    std::array<int, kMaxGroupLength> ring_slots{};
    for (int d = 0; d < n; ++d) {
        ring_slots[static_cast<std::size_t>(d)] = ring_slot(code_position_);
        code_position_ = next_ring_position(code_position_);
    }
    // Each copy reads its own ring slot and writes its own group slot.
    const auto copy = [&](int d) {
        copy_frame(ring_slots[static_cast<std::size_t>(d)], group_slot_of_display(d));
    };
    if (links_.copy_rows != nullptr) {
        links_.copy_rows->run_rows(n, RowDependency::none, copy);
    } else {
        for (int d = 0; d < n; ++d) copy(d);
    }
    free_slots_ += n;
    frames_to_code_ -= n;
}

void LookAhead::copy_frame(int from, int to) {
    copy_frame_slot(links_.kernels, links_.settings, links_.frames, links_.analysis, from, to);
}

}  // namespace vomex

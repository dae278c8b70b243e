// The running figures of one pass: frames, pictures, elapsed time, speed and the
// bitrates shown after every group.
#pragma once

#include <cstdint>

#include "coding/pass_identity.h"

namespace vomex {

struct PassCounters {
    PassIdentity current_pass = PassIdentity::first;
    int current_frame = 0;     // source frame number of the next picture in display order
    int frames_remaining = 0;  // frames of the range not yet coded
    int frame_count = 0;       // frames of the range
    int pictures_coded = 0;
    int gop_number = 0;  // groups coded so far in this pass
    int i_count = 0;
    int p_count = 0;
    int b_count = 0;
    float pass_time = 0.0f;        // seconds, sum of the group cycles
    float last_group_time = 0.0f;  // clock reading at the previous measurement
    int current_speed = 0;         // frames per second of the last group
    int time_left = 0;             // estimated seconds left in the pass
    std::int32_t group_bits = 0;   // of the group just coded, its headers included
    // Bitrates in bit/s of single groups; the minimum starts high so the first group sets it.
    std::int32_t current_bitrate = 0;
    std::int32_t minimum_bitrate = 99'999'999;
    std::int32_t maximum_bitrate = 0;
    std::int64_t total_bits = 0;
    // Quantizers of the pictures coded, for the average the log reports.
    double quant_sum = 0.0;
};

// Resets the counters for a pass over frame_count frames from start_frame.
void start_pass_counters(PassCounters& counters, PassIdentity pass, int start_frame,
                         int frame_count);

// Speed of a group of n frames that took dt seconds: trunc(n / dt), 0 when dt is 0.
int group_speed(int n, float dt);

// Estimated seconds left: round((frame_count - pictures coded) * pass time / frames
// done), 0 while nothing has been coded.
int estimated_time_left(int frame_count, int pictures_coded, int frames_remaining, float pass_time);

// Bitrate of one group over its display time: trunc(group bits * frame rate /
// display periods) in bit/s, where display periods is the group's display
// time in periods of the coded frame rate (its n pictures without pulldown;
// config/display_cadence.h).
std::int32_t group_bitrate(std::int32_t group_bits, double frame_rate, double display_periods);

// Average of the pass so far in kbit/s: round(total bits * frame rate / (1000 * pictures)).
int average_bitrate_kbps(std::int64_t total_bits, double frame_rate, int pictures_coded);

// Percent of the range coded: round((frame_count - frames remaining) * 100 / frame_count).
int progress_percent(int frame_count, int frames_remaining);

// Records one group's bits in the current, minimum and maximum bitrates and the total.
void count_group_bits(PassCounters& counters, double frame_rate, double display_periods);

}  // namespace vomex

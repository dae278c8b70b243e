// The -stats file: one CSV row per picture of the stream, written after each
// accepted group of the pass that writes the stream: display and coding
// number (from 0, in the stream), picture type, bits, quantizer and, with
// -psnr, the luma PSNR of the encoder's reconstruction against the source
// frame. -psnr also gives the job's mean PSNR-Y for its summary.
//
// Threading: used by the one pass worker that runs at a time.
#pragma once

#include <cstdint>
#include <string>

#include "passes/group_cycle.h"

namespace vomex {

inline constexpr std::string_view kPictureStatsHeader =
    "display,coded,type,bits,quantizer,psnr_y\n";

struct PictureStats {
    int fd = -1;  // the CSV file; < 0: no rows written
    std::string name;
    bool with_psnr = false;
    // Mean of the pictures' PSNR-Y so far (only with_psnr).
    double psnr_sum = 0.0;
    int psnr_pictures = 0;
    std::string text;  // one group's rows, reused
};

// PSNR in dB of two 8-bit planes of `samples` samples; 99.99 when they are
// equal (the CSV stays numeric).
double plane_psnr_db(const std::uint8_t* a, const std::uint8_t* b, std::int64_t samples);

// Makes room for a group's rows and writes the CSV header. Throws a write
// failure (EncodeError) naming the file.
void start_picture_stats(PictureStats& stats);

// The accepted group just coded (the last group.n pictures of the pass).
// Does nothing in pass 1 of a two-pass job. Throws a write failure
// (EncodeError) naming the file.
void record_group_pictures(PassContext& pass, PictureStats& stats, const GroupStructure& group,
                           const GroupCoding& coding);

}  // namespace vomex

// What the job tells front ends and scripts about its progress: the
// key=value blocks of the progress file (-progress) and the closing summary
// line of the job (on the screen and in the log).
#pragma once

#include <cstdint>
#include <string>

namespace vomex {

// One progress block. Units: fps in frames per second, bitrate in kbit/s
// (negative: not known in this pass), bytes of the stream so far, seconds.
struct ProgressBlock {
    int frame = 0;  // pictures coded in the current pass
    int pass = 1;
    double fps = 0.0;
    int bitrate_kbps = -1;
    std::int64_t out_bytes = 0;
    double elapsed_seconds = 0.0;
    int eta_seconds = 0;
    bool end = false;  // the job's last block
};

// "frame=...\npass=...\nfps=...\nbitrate_kbps=...\nout_bytes=...\n
// elapsed_s=...\neta_s=...\nstate=continue|end\n"; an unknown bitrate is "N/A".
std::string progress_block_text(const ProgressBlock& block);

// Appends a block to the progress output (a file or standard output). Throws
// a write failure (EncodeError) naming `name` when the write fails; does
// nothing for fd < 0.
void write_progress_block(int fd, const std::string& name, const ProgressBlock& block);

// The finished job. Units: seconds, kbit/s, bytes.
struct JobSummary {
    int frames = 0;
    double running_seconds = 0.0;  // the stream's display time
    int average_kbps = 0;          // the stream's bytes over its display time
    int peak_kbps = 0;             // the highest bitrate of one group
    std::int64_t file_bytes = 0;
    double wall_seconds = 0.0;  // the whole encode, suspensions left out
    double average_fps = 0.0;   // the stream's frames over the wall time
    double psnr_y = -1.0;       // mean luma PSNR in dB with -psnr; negative: not measured
};

// "summary: 250 frames, running time 0:00:10.00, average 5012 kbit/s, peak
// 6230 kbit/s, 6265012 bytes, wall time 0:00:03.2, 78.1 fps", with -psnr
// followed by ", PSNR-Y <mean> dB".
std::string summary_line(const JobSummary& summary);

}  // namespace vomex

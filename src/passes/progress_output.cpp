#include "passes/progress_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/encode_error.h"

namespace vomex {
namespace {

// "h:mm:ss" and the fraction of a second with `decimals` digits (0 ... 3).
std::string clock_text(double seconds, int decimals) {
    if (!(seconds > 0.0)) seconds = 0.0;
    decimals = std::clamp(decimals, 0, 3);
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const long long units = std::llround(seconds * static_cast<double>(scale));
    const long long whole = units / scale;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
    std::string out = text;
    if (decimals > 0) {
        std::string fraction = std::to_string(units % scale);
        fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
        out.append(".").append(fraction);
    }
    return out;
}

}  // namespace

std::string progress_block_text(const ProgressBlock& b) {
    char text[320];
    char bitrate[24] = "N/A";
    if (b.bitrate_kbps >= 0) std::snprintf(bitrate, sizeof bitrate, "%d", b.bitrate_kbps);
    std::snprintf(text, sizeof text,
                  "frame=%d\npass=%d\nfps=%.2f\nbitrate_kbps=%s\nout_bytes=%lld\nelapsed_s=%.2f\n"
                  "eta_s=%d\nstate=%s\n",
                  b.frame, b.pass, b.fps, bitrate, static_cast<long long>(b.out_bytes),
                  b.elapsed_seconds, b.eta_seconds, b.end ? "end" : "continue");
    return text;
}

void write_progress_block(int fd, const std::string& name, const ProgressBlock& block) {
    if (fd < 0) return;
    const std::string text = progress_block_text(block);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            throw write_failure("can't write progress file " + name + ": " +
                                std::strerror(n < 0 ? errno : EIO));
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string summary_line(const JobSummary& s) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "summary: %d frames, running time %s, average %d kbit/s, peak %d kbit/s, %lld "
                  "bytes, wall time %s, %.1f fps",
                  s.frames, clock_text(s.running_seconds, 2).c_str(), s.average_kbps, s.peak_kbps,
                  static_cast<long long>(s.file_bytes), clock_text(s.wall_seconds, 1).c_str(),
                  s.average_fps);
    std::string line = text;
    if (s.psnr_y >= 0.0) {
        std::snprintf(text, sizeof text, ", PSNR-Y %.2f dB", s.psnr_y);
        line += text;
    }
    return line;
}

}  // namespace vomex

// The YUV4MPEG2 reader, header and frames, from a file (random access) and
// as standard input (a stream read once). The first byte chooses the mode.
#include <cstdint>
#include <vector>

#include "input/y4m_source.h"
#include "memory_file.h"

namespace {

constexpr int kMaxFramesRead = 8;
constexpr std::size_t kLumaBytes = 720 * 576;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool stream = (data[0] & 1) != 0;
    vomex::fuzz::MemoryFile file(data + 1, size - 1);
    vomex::Y4mSource source(file.fd());
    if (source.open(stream ? "-" : file.path()) != vomex::kStatusOk) return 0;
    // An opened source never holds more than the largest slot.
    const vomex::SourceInfo& info = source.info();
    if (info.width <= 0 || info.height <= 0 || info.width * info.height > 720 * 576)
        __builtin_trap();
    static std::vector<std::uint8_t> y(kLumaBytes), u(kLumaBytes / 4), v(kLumaBytes / 4);
    const int frames = info.frame_count_known ? info.source_frame_count : kMaxFramesRead;
    for (int n = 0; n < frames && n < kMaxFramesRead; ++n) {
        if (source.get_frame(n, y.data(), u.data(), v.data()) != vomex::kStatusOk && stream) break;
    }
    // Out-of-range requests are refused, never read.
    source.get_frame(-1, y.data(), u.data(), v.data());
    source.get_frame(frames, y.data(), u.data(), v.data());
    return 0;
}

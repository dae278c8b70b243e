// A media file of any container, read from memory through the media source:
// the same demuxer, open-time scan and frame reads as a file the program is
// given. Whatever the bytes, the source opens or refuses with a reason, and
// an opened source delivers or refuses each frame; it never crashes.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "input/decoder_messages.h"
#include "input/media_file_source.h"

namespace {

constexpr int kMaxFramesRead = 6;
constexpr std::size_t kLumaBytes = 720 * 576;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The libraries' messages about damaged input would only slow the run
    // (the source still hears them).
    vomex::silence_decoder_library_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vomex::MediaFileSource source(std::span<const std::uint8_t>(data, size));
    const int status = source.open("input");
    if (status != vomex::kStatusOk) {
        // A damaged file's refusal says what is wrong.
        if (status == vomex::kStatusMediaDamaged && source.error_text().empty()) __builtin_trap();
        return 0;
    }
    const vomex::SourceInfo& info = source.info();
    if (info.width <= 0 || info.height <= 0 || info.width > 720 || info.height > 576 ||
        info.width % 16 != 0 || info.height % 16 != 0 || !info.frame_count_known ||
        info.source_frame_count <= 0) {
        __builtin_trap();
    }
    static std::vector<std::uint8_t> y(kLumaBytes), u(kLumaBytes / 4), v(kLumaBytes / 4);
    const int frames = std::min(info.source_frame_count, kMaxFramesRead);
    for (int n = 0; n < frames; ++n) {
        if (source.get_frame(n, y.data(), u.data(), v.data()) != vomex::kStatusOk &&
            source.error_text().empty()) {
            __builtin_trap();
        }
    }
    // A step back starts the file again; frames outside it are refused.
    source.get_frame(0, y.data(), u.data(), v.data());
    if (source.get_frame(info.source_frame_count, y.data(), u.data(), v.data()) ==
        vomex::kStatusOk) {
        __builtin_trap();
    }
    return 0;
}

// A media file of any container, read from memory through the media source:
// the same demuxer, open-time scan and frame reads as a file the program is
// given. Whatever the bytes, the source opens or refuses with a reason, and
// an opened source delivers or refuses each frame; it never crashes.
#include <cstdint>
#include <span>

#include "input/decoder_messages.h"
#include "input/media_file_source.h"
#include "source_reads.h"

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
    // The scan at open counted the frames, and the size passed its checks.
    const vomex::SourceInfo& info = source.info();
    if (!info.frame_count_known || vomex::check_picture_size(info.width, info.height) != 0) {
        __builtin_trap();
    }
    vomex::fuzz::read_like_a_pass(source);
    return 0;
}

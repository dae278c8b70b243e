// The MPEG files a .d2v project lists, read through the project source: the
// project's index, the demuxer of its stream type and the MPEG decoder. The
// input is the project's text, a NUL byte, then the bytes of its one MPEG
// file; "@MPEG@" in the text stands for that file's name. Whatever the bytes,
// the source opens or refuses with a reason, and delivers or refuses each
// frame; it never crashes.
#include <algorithm>
#include <cstdint>
#include <string>

#include "input/d2v_source.h"
#include "input/decoder_messages.h"
#include "memory_file.h"
#include "source_reads.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vomex::silence_decoder_library_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* end = data + size;
    const auto* separator = std::find(data, end, std::uint8_t{0});
    if (separator == end) return 0;
    const vomex::fuzz::MemoryFile mpeg(separator + 1,
                                       static_cast<std::size_t>(end - separator - 1));
    std::string text(reinterpret_cast<const char*>(data),
                     static_cast<std::size_t>(separator - data));
    for (std::size_t at = text.find("@MPEG@"); at != std::string::npos; at = text.find("@MPEG@")) {
        text.replace(at, 6, mpeg.path());
    }
    const vomex::fuzz::MemoryFile project(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size());
    vomex::D2vSource source;
    if (source.open(project.path()) != vomex::kStatusOk) {
        if (source.error_text().empty()) __builtin_trap();
        return 0;
    }
    vomex::fuzz::read_like_a_pass(source);
    return 0;
}

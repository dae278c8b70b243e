// The chapter-file reader.
#include <cstdint>
#include <memory>

#include "config/chapters.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto settings = std::make_unique<vomex::EncoderSettings>();
    vomex::fuzz::MemoryFile file(data, size);
    settings->chapter_path = file.path();
    vomex::SetupNotes notes;
    const int status = vomex::read_chapter_file(*settings, notes);
    // Every mark set is counted; a failure names its line.
    if (status == 0 && settings->chapter_count < 0) __builtin_trap();
    if (status != 0 && notes.detail.empty()) __builtin_trap();
    return 0;
}

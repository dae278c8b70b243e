// The INI reader and its apply step, then the time code check the setup
// makes once the frame rate is known.
#include <cstdint>
#include <memory>

#include "config/ini_file.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto defaults = std::make_unique<vomex::EncoderSettings>();
    static auto settings = std::make_unique<vomex::EncoderSettings>();
    vomex::fuzz::MemoryFile file(data, size);
    // Copied over the same storage: a fresh record per input would allocate
    // its 640,000 chapter marks every time.
    *settings = *defaults;
    settings->ini_path = file.path();
    vomex::IniRecord record;
    vomex::SetupNotes notes;
    const vomex::IniReadResult read = vomex::read_ini_file(*settings, record, notes);
    vomex::apply_ini_settings(record, *settings, notes);
    if (read.status == 0) {
        // The apply step leaves every limited value inside its range.
        const vomex::EncoderSettings& s = *settings;
        if (s.gop_length < 1 || s.gop_length > 36 || s.b_frames < 0 || s.b_frames > 2 ||
            s.dc_precision_code < 0 || s.dc_precision_code > 3 || s.bias < 0 || s.bias > 100 ||
            !(s.cq_quant >= 1.0f && s.cq_quant <= 31.0f) || s.threads < 0 ||
            s.threads > vomex::kMaxThreads) {
            __builtin_trap();
        }
        vomex::timecode_overflow_detail(record, 29.97);
    }
    return 0;
}

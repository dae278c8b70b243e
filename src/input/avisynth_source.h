// AviSynth scripts (.avs). The frame server's library is looked for and its
// CreateScriptEnvironment export checked; driving its script environment is
// not available on this platform yet, so open reports that plainly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "input/dynamic_library.h"
#include "input/frame_source.h"

namespace vomex {

inline constexpr const char* kAvisynthLibraryName = "libavisynth.so";

class AvisynthSource final : public FrameSource {
  public:
    explicit AvisynthSource(std::string library_name = kAvisynthLibraryName,
                            const LibraryLoader& loader = system_library_loader())
        : library_name_(std::move(library_name)), loader_(loader) {}
    ~AvisynthSource() override { release(); }

    AvisynthSource(const AvisynthSource&) = delete;
    AvisynthSource& operator=(const AvisynthSource&) = delete;

    int load() override;
    int open(std::string_view path) override;
    int reopen(std::string_view path) override { return open(path); }
    int get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) override;
    int release() override;

    const SourceInfo& info() const override { return info_; }
    bool can_seek() const override { return true; }
    std::string_view error_text() const override { return {}; }

  private:
    std::string library_name_;
    const LibraryLoader& loader_;
    void* library_ = nullptr;
    SourceInfo info_;
};

}  // namespace vomex

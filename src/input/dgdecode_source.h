// DGIndex projects (.d2v) decoded by the DGDecode library, reached through
// three plain entry points: openMPEG2Source, getFrame and closeVideo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "input/dynamic_library.h"
#include "input/frame_source.h"

namespace vomex {

inline constexpr const char* kDgDecodeLibraryName = "libdgdecode.so";

class DgDecodeSource final : public FrameSource {
  public:
    explicit DgDecodeSource(std::string library_name = kDgDecodeLibraryName,
                            const LibraryLoader& loader = system_library_loader())
        : library_name_(std::move(library_name)), loader_(loader) {}
    ~DgDecodeSource() override { release(); }

    DgDecodeSource(const DgDecodeSource&) = delete;
    DgDecodeSource& operator=(const DgDecodeSource&) = delete;

    int load() override;
    int open(std::string_view path) override;
    int get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) override;
    int release() override;

    const SourceInfo& info() const override { return info_; }
    bool can_seek() const override { return true; }
    std::string_view error_text() const override { return {}; }

    // The provider's video record: width, height, rate numerator and
    // denominator, frame count, format word.
    using OpenFunction = const std::int32_t* (*)(const char* path);
    // Y plane, then U, then V, each with a pitch equal to its width; valid
    // until the next call.
    using GetFrameFunction = const std::uint8_t* (*)(int frame);
    using CloseFunction = void (*)();

  private:
    std::string library_name_;
    const LibraryLoader& loader_;
    void* library_ = nullptr;
    bool loaded_ = false;
    bool imported_ = false;
    OpenFunction open_video_ = nullptr;
    GetFrameFunction get_video_frame_ = nullptr;
    CloseFunction close_video_ = nullptr;  // looked up, never called
    const std::int32_t* video_ = nullptr;
    SourceInfo info_;
    std::size_t luma_size_ = 0;
    std::size_t chroma_size_ = 0;
};

}  // namespace vomex

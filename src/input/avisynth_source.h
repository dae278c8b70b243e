// AviSynth scripts (.avs) through AviSynth+'s C interface, loaded at run time:
// the library is found by the names AviSynth+ installs, the script is imported
// by invoking the host's "Import" function, and the resulting planar 4:2:0
// clip's frames are copied into the frame slots.
//
// Holds at most one environment and one clip reference; every clip and frame
// reference taken is released exactly once, on the error paths too.
// load/open/reopen/release on the user-interface thread, get_frame on the
// pass worker, never two at once (the host's own counts are atomic).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/avisynth_c_api.h"
#include "input/dynamic_library.h"
#include "input/frame_source.h"

namespace vomex {

// The names AviSynth+ installs on Linux, tried in this order: the development
// link, then the versioned names of its releases, newest first.
inline constexpr std::array<const char*, 7> kAvisynthLibraryNames = {
    "libavisynth.so",   "libavisynth.so.12", "libavisynth.so.11", "libavisynth.so.10",
    "libavisynth.so.9", "libavisynth.so.8",  "libavisynth.so.7"};

// Longest host error text kept for status 3, in characters.
inline constexpr std::size_t kAvisynthErrorTextLength = 128;

class AvisynthSource final : public FrameSource {
  public:
    explicit AvisynthSource(std::vector<std::string> library_names = {kAvisynthLibraryNames.begin(),
                                                                      kAvisynthLibraryNames.end()},
                            const LibraryLoader& loader = system_library_loader());
    ~AvisynthSource() override { release(); }

    AvisynthSource(const AvisynthSource&) = delete;
    AvisynthSource& operator=(const AvisynthSource&) = delete;

    // 0; 1 no library found; 2 an entry point missing or no environment.
    int load() override;
    // Imports the script, replacing any clip held. 0; 1 not loaded; 3 the
    // script failed (error_text() holds the host's message, at most 128
    // characters); 4 no video; 5 not planar YUV 4:2:0 of 8-bit samples.
    int open(std::string_view path) override;
    int reopen(std::string_view path) override { return open(path); }
    // 0, or 6 when the host cannot produce frame n or delivers planes smaller
    // than the clip's picture; the destinations may then hold part of it.
    int get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) override;
    // Drops the clip and the environment and unloads the library; 0, or 7 when
    // the library could not be unloaded.
    int release() override;

    const SourceInfo& info() const override { return info_; }
    bool can_seek() const override { return true; }
    std::string_view error_text() const override { return error_text_; }

  private:
    int take_clip(avs::Value result);
    void drop_clip();

    std::vector<std::string> library_names_;
    const LibraryLoader& loader_;
    void* library_ = nullptr;
    avs::EntryPoints entries_;
    avs::Environment* environment_ = nullptr;
    avs::Clip* clip_ = nullptr;
    SourceInfo info_;
    std::string error_text_;
};

}  // namespace vomex

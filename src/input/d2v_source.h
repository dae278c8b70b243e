// DGIndex projects (.d2v) read natively: the project is parsed, the MPEG-1/2
// files it lists are decoded by libavcodec, and the frames are the ones the
// project defines under its field operation (pulldown honoured, forced film
// or ignored), cropped by its Clipping setting.
//
// Files the project names that do not exist as written are looked up by
// their base name beside the project. open decodes the first frame to check
// the files against the project; get_frame decodes forward and starts again
// at the index line before a frame behind it or far ahead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/frame_source.h"

namespace vomex {

struct D2vProject;

class D2vSource final : public FrameSource {
  public:
    D2vSource();
    ~D2vSource() override;
    D2vSource(const D2vSource&) = delete;
    D2vSource& operator=(const D2vSource&) = delete;

    int load() override { return kStatusOk; }
    int open(std::string_view path) override;
    int get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) override;
    int release() override;

    const SourceInfo& info() const override { return info_; }
    bool can_seek() const override { return true; }
    std::string_view error_text() const override { return error_; }
    std::vector<std::string> listed_files() const override;

  private:
    int fail(int status, std::string text);
    int check_project();
    int check_files_against_project();
    // From the project's Aspect_Ratio, which is of the picture before Clipping.
    void set_sample_aspect(const D2vProject& project);

    struct State;
    std::unique_ptr<State> state_;
    SourceInfo info_;
    std::string error_;
};

}  // namespace vomex

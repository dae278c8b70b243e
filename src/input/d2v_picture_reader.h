// Decoding the pictures of a parsed .d2v project from its MPEG files, by
// display index. Reading goes forward from where it is; a picture behind it,
// or far ahead, is reached by starting again at the index line before the
// one holding it (so that the B pictures shown before that line's I picture
// have both references).
//
// Every packet handed to the decoder carries its position in coding order,
// and the decoder hands it back with the picture, so each decoded picture is
// placed by the project's index and never by counting. The pictures' types
// are checked against the project on the way: files that do not match it are
// reported, not decoded into wrong frames.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "input/d2v_project.h"
#include "input/libav_error_log.h"
#include "input/picture_window.h"
#include "input/video_decoder.h"

struct AVFrame;

namespace vomex {

class D2vPictureReader final : public PacketFeed {
  public:
    D2vPictureReader();
    ~D2vPictureReader() override;
    D2vPictureReader(const D2vPictureReader&) = delete;
    D2vPictureReader& operator=(const D2vPictureReader&) = delete;

    // `project` must outlive the reader; `paths` are its files as found on
    // this machine, in project order. false with error().
    bool open(const D2vProject& project, std::vector<std::string> paths);

    // Makes display pictures a and b available from picture(); false with
    // error() when one cannot be decoded.
    bool fetch(std::int32_t a, std::int32_t b);

    // A fetched picture (8-bit 4:2:0); valid until the next fetch. Its
    // decode_error_flags are set when the decoder or the demuxer reported
    // damage in it (damage() then says what).
    const AVFrame& picture(std::int32_t index) const { return *window_.find(index); }
    // What was wrong with the last damaged picture fetched.
    const std::string& damage() const { return damage_; }

    Read next_packet(AVPacket& packet) override;

    const std::string& error() const { return error_; }

  private:
    bool start_at_line(std::size_t line);
    std::size_t line_of(std::int32_t picture) const;
    struct Reports;
    Reports reports() const;
    // Damage the libraries reported since `before`, noted for the picture of
    // the packet at fault.
    void note_reports(const Reports& before, const AVFrame& decoded);
    // What is wrong with the picture decoded at coding `position`: damage
    // reported or flagged in it or in a picture it is predicted from; empty
    // when nothing.
    std::string damage_of(std::int64_t position, const AVFrame& decoded);
    D2vPictureType type_at(std::int64_t position) const;
    std::int64_t reference_before(std::int64_t position) const;
    std::int32_t damaged_reference(std::int64_t position) const;
    bool keep(const AVFrame& decoded, std::int32_t index, std::int32_t a, std::int32_t b,
              bool damaged);
    bool place_decoded(std::int32_t a, std::int32_t b, std::int32_t first_needed,
                       const Reports& before);

    LibavErrorLog demuxer_log_;  // outlives the demuxer that logs into it
    struct Context;
    std::unique_ptr<Context> context_;
    const D2vProject* project_ = nullptr;
    std::vector<std::int32_t> coding_order_;  // display index by coding position
    PictureWindow window_;
    VideoDecoder decoder_;

    // The current run of decoding, from one index line on.
    bool running_ = false;
    std::size_t start_line_ = 0;
    std::int32_t start_picture_ = 0;  // display index of that line's I picture
    int i_pictures_to_pass_ = 0;      // before the line's I picture is reached
    bool start_found_ = false;
    std::int64_t next_coding_position_ = 0;
    std::int32_t next_display_ = 0;  // the picture the decoder should show next

    std::string error_;
    std::string damage_;
    // Pictures (display index) the libraries reported or flagged damage in,
    // and what; kept across restarts, the files being the same.
    std::map<std::int32_t, std::string> reported_damage_;
};

}  // namespace vomex

#include "input/d2v_picture_reader.h"

#include <algorithm>
#include <string_view>

#include "input/concatenated_input.h"
#include "input/libav_handles.h"
#include "input/picture_converter.h"
#include "input/picture_copy.h"

namespace vomex {
namespace {

// How far ahead reading goes on instead of starting again at an index line.
constexpr std::size_t kLinesDecodedThrough = 1;

const char* demuxer_name(D2vStreamType type) {
    switch (type) {
        case D2vStreamType::elementary:
            return "mpegvideo";
        case D2vStreamType::transport:
            return "mpegts";
        case D2vStreamType::pva:
            return "pva";
        case D2vStreamType::program:
            break;
    }
    return "mpeg";
}

const char* type_name(D2vPictureType type) {
    switch (type) {
        case D2vPictureType::intra:
            return "I";
        case D2vPictureType::predicted:
            return "P";
        case D2vPictureType::bidirectional:
            break;
    }
    return "B";
}

// Offset of the first MPEG picture header in the packet, or -1.
std::ptrdiff_t picture_header_offset(const std::uint8_t* data, int size) {
    for (int i = 0; i + 5 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0) return i;
    }
    return -1;
}

// picture_coding_type follows the 10-bit temporal_reference.
int picture_coding_type(const std::uint8_t* header) {
    return (header[5] >> 3) & 7;
}

// Offset of the first sequence, GOP or picture start code: bytes before it
// belong to a picture that started before the place reading began.
std::ptrdiff_t first_header_offset(const std::uint8_t* data, int size) {
    for (int i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 &&
            (data[i + 3] == 0xB3 || data[i + 3] == 0xB8 || data[i + 3] == 0x00)) {
            return i;
        }
    }
    return 0;
}

}  // namespace

struct D2vPictureReader::Context {
    ConcatenatedInput input;
    FormatContextHandle format;
    int stream_index = -1;
    FrameHandle decoded{av_frame_alloc()};
    PictureConverter converter;
};

D2vPictureReader::D2vPictureReader() : context_(std::make_unique<Context>()) {}
D2vPictureReader::~D2vPictureReader() = default;

bool D2vPictureReader::open(const D2vProject& project, std::vector<std::string> paths) {
    project_ = &project;
    coding_order_ = d2v_coding_order(project);
    Context& c = *context_;
    if (!c.decoded || !c.input.open(std::move(paths))) {
        error_ = c.decoded ? c.input.error() : "out of memory";
        return false;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) {
        error_ = "out of memory";
        return false;
    }
    format->pb = c.input.io();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuse_nested_open;
    demuxer_log_.watch(*format);
    const AVInputFormat* demuxer = av_find_input_format(demuxer_name(project.stream_type));
    const int status = avformat_open_input(&format, "", demuxer, nullptr);
    if (status < 0) {  // the context is freed by the failed open
        error_ = "can't read the files: " + libav_error_text(status);
        return false;
    }
    c.format.reset(format);
    const int codec = project.mpeg_type == 1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO;
    if (!decoder_.open_codec(codec, 1)) {
        error_ = decoder_.error();
        return false;
    }
    return true;
}

std::size_t D2vPictureReader::line_of(std::int32_t picture) const {
    const auto& lines = project_->lines;
    const auto after = std::upper_bound(
        lines.begin(), lines.end(), picture,
        [](std::int32_t p, const D2vIndexLine& line) { return p < line.first_picture; });
    return static_cast<std::size_t>(after - lines.begin()) - 1;
}

bool D2vPictureReader::start_at_line(std::size_t line) {
    const D2vIndexLine& entry = project_->lines[line];
    const std::int64_t offset =
        context_->input.offset_of(static_cast<std::size_t>(entry.file), entry.position);
    if (offset < 0) {
        error_ = "index line " + std::to_string(line + 1) + " points past the end of its file";
        return false;
    }
    const int status =
        av_seek_frame(context_->format.get(), -1, offset, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY);
    if (status < 0) {
        error_ = "can't go to byte " + std::to_string(offset) + ": " + libav_error_text(status);
        return false;
    }
    decoder_.restart();
    running_ = true;
    start_line_ = line;
    // The line's pictures in coding order start with its I picture.
    start_picture_ = coding_order_[static_cast<std::size_t>(entry.first_picture)];
    i_pictures_to_pass_ = entry.skip;
    start_found_ = false;
    next_coding_position_ = entry.first_picture;
    // From the first line every picture is expected, the ones shown before its
    // I picture too; from a later line its I picture comes first.
    next_display_ = line == 0 ? 0 : start_picture_;
    return true;
}

PacketFeed::Read D2vPictureReader::next_packet(AVPacket& packet) {
    Context& c = *context_;
    while (true) {
        const int status = av_read_frame(c.format.get(), &packet);
        if (status < 0 && status != AVERROR_EOF) {
            error_ = "read error: " + libav_error_text(status);
            if (!c.input.error().empty()) error_ += " (" + c.input.error() + ")";
            return Read::failed;
        }
        if (status == AVERROR_EOF) {
            // The end of the files, or a read error the demuxer took for it.
            if (c.format->pb->error == 0) return Read::end;
            error_ = "read error: " + libav_error_text(c.format->pb->error);
            return Read::failed;
        }
        const AVStream& stream = *c.format->streams[packet.stream_index];
        if (c.stream_index < 0 && stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (project_->video_pid < 0 || stream.id == project_->video_pid)) {
            c.stream_index = packet.stream_index;
        }
        const std::ptrdiff_t header = packet.stream_index == c.stream_index
                                          ? picture_header_offset(packet.data, packet.size)
                                          : -1;
        if (header < 0) {
            av_packet_unref(&packet);
            continue;
        }
        const int type = picture_coding_type(packet.data + header);
        if (!start_found_) {
            // Pictures before the line's I picture belong to earlier lines.
            if (type != static_cast<int>(D2vPictureType::intra) || i_pictures_to_pass_-- > 0) {
                av_packet_unref(&packet);
                continue;
            }
            start_found_ = true;
            const std::ptrdiff_t skip = first_header_offset(packet.data, packet.size);
            packet.data += skip;
            packet.size -= static_cast<int>(skip);
        }
        if (next_coding_position_ >= static_cast<std::int64_t>(coding_order_.size())) {
            av_packet_unref(&packet);  // the files go on past the project's end
            return Read::end;
        }
        const std::int32_t display = coding_order_[static_cast<std::size_t>(next_coding_position_)];
        const auto expected =
            d2v_picture_type(project_->picture_flags[static_cast<std::size_t>(display)]);
        if (type != static_cast<int>(expected)) {
            error_ = std::string("the files do not match the project: picture ") +
                     std::to_string(display) + " should be " + type_name(expected) +
                     ", the files hold another type there";
            av_packet_unref(&packet);
            return Read::failed;
        }
        if ((packet.flags & AV_PKT_FLAG_CORRUPT) != 0) {
            // A packet cut short by the files' end, or failing its
            // container's checks: its picture is damaged, and the ones
            // predicted from it; the pictures after it may still decode.
            const bool cut = cut_by_end_of_input(*c.format->pb, packet);
            reported_damage_.emplace(
                display, std::string(cut ? "the files end inside a packet" : "damaged packet") +
                             " at byte " + std::to_string(packet.pos));
        }
        packet.pts = next_coding_position_++;
        packet.dts = AV_NOPTS_VALUE;
        return Read::packet;
    }
}

struct D2vPictureReader::Reports {
    int rejected_packets;
    int decoder_messages;
    int demuxer_messages;
};

D2vPictureReader::Reports D2vPictureReader::reports() const {
    return {decoder_.rejected_packets(), decoder_.log().count(), demuxer_log_.count()};
}

void D2vPictureReader::note_reports(const Reports& before, const AVFrame& decoded) {
    std::string reported;
    if (decoder_.log().count() > before.decoder_messages) {
        reported = decoder_.log().message(before.decoder_messages);
    } else if (demuxer_log_.count() > before.demuxer_messages) {
        reported = demuxer_log_.message(before.demuxer_messages);
    } else if (decoder_.rejected_packets() > before.rejected_packets) {
        reported = "the decoder rejected a packet (" + decoder_.error() + ")";
    }
    if (reported.empty()) return;
    // The packet being decoded carries its coding position: the damage is
    // its picture's, whichever picture the decoder delivered meanwhile.
    std::int64_t position = decoder_.last_packet_time();
    if (position < 0 || position >= static_cast<std::int64_t>(coding_order_.size())) {
        position = decoded.pts;
    }
    if (position < 0 || position >= static_cast<std::int64_t>(coding_order_.size())) return;
    reported_damage_.emplace(coding_order_[static_cast<std::size_t>(position)], reported);
}

D2vPictureType D2vPictureReader::type_at(std::int64_t position) const {
    const std::int32_t display = coding_order_[static_cast<std::size_t>(position)];
    return d2v_picture_type(project_->picture_flags[static_cast<std::size_t>(display)]);
}

// The reference picture coded last before `position`, -1 when none.
std::int64_t D2vPictureReader::reference_before(std::int64_t position) const {
    for (std::int64_t p = position - 1; p >= 0; --p) {
        if (type_at(p) != D2vPictureType::bidirectional) return p;
    }
    return -1;
}

// The first damaged picture (display index) on the chain of references from
// the reference picture at `position` back to an I picture, -1 when none.
std::int32_t D2vPictureReader::damaged_reference(std::int64_t position) const {
    for (std::int64_t p = position; p >= 0; p = reference_before(p)) {
        const std::int32_t display = coding_order_[static_cast<std::size_t>(p)];
        if (reported_damage_.contains(display)) return display;
        if (type_at(p) == D2vPictureType::intra) break;
    }
    return -1;
}

std::string D2vPictureReader::damage_of(std::int64_t position, const AVFrame& decoded) {
    const std::int32_t display = coding_order_[static_cast<std::size_t>(position)];
    if (const auto found = reported_damage_.find(display); found != reported_damage_.end()) {
        return found->second;
    }
    if (decoded_with_errors(decoded)) {
        reported_damage_.emplace(display, "decoded with errors");
        return "decoded with errors";
    }
    // A picture predicted from a damaged one is damaged too: a P picture
    // from the reference before it, a B picture from the two.
    if (type_at(position) == D2vPictureType::intra) return {};
    const std::int64_t newer = reference_before(position);
    std::int32_t source = newer >= 0 ? damaged_reference(newer) : -1;
    if (source < 0 && newer >= 0 && type_at(position) == D2vPictureType::bidirectional &&
        type_at(newer) == D2vPictureType::intra) {
        const std::int64_t older = reference_before(newer);
        if (older >= 0) source = damaged_reference(older);
    }
    if (source < 0) return {};
    return "predicted from damaged picture " + std::to_string(source);
}

bool D2vPictureReader::keep(const AVFrame& decoded, std::int32_t index, std::int32_t a,
                            std::int32_t b, bool damaged) {
    // Every picture is copied at the project's size: one of another size
    // (a new sequence in the files) cannot be delivered.
    const D2vCrop& crop = project_->crop;
    const int width = project_->width + crop.left + crop.right;
    const int height = project_->height + crop.top + crop.bottom;
    if (decoded.width != width || decoded.height != height) {
        error_ = "the files hold " + std::to_string(decoded.width) + "x" +
                 std::to_string(decoded.height) + " pictures, the project " +
                 std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    AVFrame& kept = window_.store(index, a, b);
    if (is_plain_yuv420(decoded.format)) {
        av_frame_unref(&kept);
        if (av_frame_ref(&kept, &decoded) < 0) {
            error_ = "out of memory";
            return false;
        }
    } else if (!context_->converter.convert(decoded, kept)) {
        error_ = "picture " + std::to_string(index) + ": can't convert it to 4:2:0";
        return false;
    }
    kept.decode_error_flags = damaged ? FF_DECODE_ERROR_INVALID_BITSTREAM : 0;
    return true;
}

// Places the picture the decoder just gave; false with error_ when a needed
// picture was passed over without being decoded.
bool D2vPictureReader::place_decoded(std::int32_t a, std::int32_t b, std::int32_t first_needed,
                                     const Reports& before) {
    const AVFrame& decoded = *context_->decoded;
    note_reports(before, decoded);
    const std::int64_t position = decoded.pts;
    if (position < 0 || position >= static_cast<std::int64_t>(coding_order_.size())) {
        error_ = "the decoder returned a picture the project does not list";
        return false;
    }
    const std::int32_t display = coding_order_[static_cast<std::size_t>(position)];
    const std::string damage = damage_of(position, decoded);
    if (!damage.empty()) damage_ = damage;
    if (display < next_display_) return true;  // shown already: not expected again
    // Pictures the decoder passed over. Those shown before the I picture
    // decoding started from (B pictures of an open first GOP, which refer to
    // a picture before the files' start) are shown as that I picture; any
    // other one needed is a decoding failure.
    for (std::int32_t skipped = next_display_; skipped < display; ++skipped) {
        if (skipped != a && skipped != b) continue;
        if (skipped >= start_picture_) {
            error_ = "picture " + std::to_string(skipped) + " can't be decoded";
            if (!decoder_.error().empty()) error_ += ": " + decoder_.error();
            return false;
        }
        if (!keep(decoded, skipped, a, b, !damage.empty())) return false;
    }
    next_display_ = display + 1;
    // Pictures well before the ones needed (a start further on) are not kept.
    if (display + 2 < first_needed) return true;
    return keep(decoded, display, a, b, !damage.empty());
}

bool D2vPictureReader::fetch(std::int32_t a, std::int32_t b) {
    const auto missing = [&](std::int32_t index) { return window_.find(index) == nullptr; };
    if (!missing(a) && !missing(b)) return true;
    const std::int32_t first = std::min(missing(a) ? a : b, missing(b) ? b : a);
    const std::size_t line = line_of(first);
    const bool behind = first < next_display_;
    const bool far_ahead = line > line_of(std::min(next_display_, first)) + kLinesDecodedThrough;
    if ((!running_ || behind || far_ahead) && !start_at_line(line > 0 ? line - 1 : 0)) {
        running_ = false;
        return false;
    }
    while (missing(a) || missing(b)) {
        const Reports before = reports();
        switch (decoder_.next_picture(*this, *context_->decoded)) {
            case VideoDecoder::Output::picture:
                break;
            case VideoDecoder::Output::feed_failed:
                running_ = false;
                return false;
            case VideoDecoder::Output::end:
                running_ = false;
                error_ = "picture " + std::to_string(missing(a) ? a : b) +
                         " is not in the files: they end before it";
                return false;
        }
        if (!place_decoded(a, b, first, before)) {
            running_ = false;
            return false;
        }
    }
    return true;
}

}  // namespace vomex

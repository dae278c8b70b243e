// DGIndex projects (.d2v, format version 16, as DGIndex and D2VWitch write
// them): the MPEG files to read as one stream, the settings that shape the
// frames, and one index line per I picture carrying the flags of the pictures
// from it up to the next I picture, in display order.
//
// parse_d2v_project is a pure function of the project's text, so that it can
// be tested and fuzzed without files; it accepts LF and CRLF line ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/pulldown.h"

namespace vomex {

enum class D2vStreamType { elementary = 0, program = 1, transport = 2, pva = 3 };
enum class FieldOperation { honour_pulldown = 0, force_film = 1, ignore_pulldown = 2 };
enum class D2vPictureType { intra = 1, predicted = 2, bidirectional = 3 };

// Per-picture flags.
inline constexpr std::uint8_t kD2vDecodableAlone = 0x80;  // needs nothing of the previous GOP
inline constexpr std::uint8_t kD2vProgressiveFrame = 0x40;
inline constexpr std::uint8_t kD2vPictureTypeMask = 0x30;  // D2vPictureType << 4
inline constexpr std::uint8_t kD2vTopFieldFirst = 0x02;
inline constexpr std::uint8_t kD2vRepeatFirstField = 0x01;
// The value that ends the last index line.
inline constexpr int kD2vEndOfStream = 0xff;

// Index line info bits.
inline constexpr int kD2vInfoLineStart = 0x800;  // always set
inline constexpr int kD2vInfoClosedGop = 0x400;
inline constexpr int kD2vInfoProgressiveSequence = 0x200;
inline constexpr int kD2vInfoStartsGop = 0x100;

// Bounds that keep a hostile project from claiming unbounded memory.
inline constexpr std::size_t kD2vMaxFiles = 10'000;
inline constexpr std::size_t kD2vMaxPictures = 2'000'000;
inline constexpr std::size_t kD2vMaxTextBytes = 64u << 20;

// One I picture and the pictures that follow it in coding order up to the
// next I picture.
struct D2vIndexLine {
    int info = 0;
    int matrix = 0;             // matrix_coefficients in force
    int file = 0;               // index into D2vProject::files
    std::int64_t position = 0;  // byte where decoding of the I picture starts, in that file
    int skip = 0;               // I pictures to pass over from position to reach it
    int vob = 0;
    int cell = 0;
    std::int32_t first_picture = 0;  // display index of the line's first picture
    std::int32_t picture_count = 0;
};

struct D2vCrop {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

struct D2vProject {
    std::vector<std::string> files;  // as written: absolute, relative or a Windows path
    D2vStreamType stream_type = D2vStreamType::program;
    int video_pid = -1;  // transport streams: the video PID, -1 when not named
    int mpeg_type = 2;   // 1 or 2
    FieldOperation field_operation = FieldOperation::honour_pulldown;
    int frame_rate_num = 0;
    int frame_rate_den = 0;
    int width = 0;  // Picture_Size: the picture after the crop
    int height = 0;
    D2vCrop crop;
    // Aspect_Ratio: the display aspect of the coded picture before Clipping
    // ("16:9" is 16 and 9); 1:1 names square samples. 0 when not stated or
    // not a ratio of whole numbers.
    int aspect_num = 0;
    int aspect_den = 0;
    int luminance_gamma = 0;
    int luminance_offset = 0;
    std::vector<D2vIndexLine> lines;
    std::vector<std::uint8_t> picture_flags;  // every picture of every line, display order
};

struct D2vParseResult {
    std::optional<D2vProject> project;  // empty on a fault
    int error_line = 0;                 // 1-based line of the fault; 0: the text ends early
    std::string error;
};

D2vParseResult parse_d2v_project(std::string_view text);

D2vPictureType d2v_picture_type(std::uint8_t flags);

// Display index of every picture in coding order (the order the files hold
// them): within a line, each I or P picture is followed by the B pictures
// shown before it. A parsed project always has one.
std::vector<std::int32_t> d2v_coding_order(const D2vProject& project);

// The pictures' field flags as a decoder reports them: the repeat flag counts
// for progressive frames and in progressive sequences only.
std::vector<PictureFields> d2v_picture_fields(const D2vProject& project);

// The frames the project defines under its field operation.
std::vector<FieldSources> d2v_frames(const D2vProject& project);

}  // namespace vomex

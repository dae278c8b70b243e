// The records of every parameter of an encoding job and of the values
// derived from them for the stream headers.
//
// The setup fills it in a fixed order (defaults, INI file, command line, the
// opened source, derived values and matrices); afterwards every module only
// reads it. Other modules include this header for the fields and the inline
// helpers below without linking the config library, so it holds data,
// constants and inline functions only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vomex {

// Chapter marks cover source frames 0 ... 639,999.
inline constexpr int kChapterMarkCount = 640'000;
inline constexpr int kLastChapterFrame = kChapterMarkCount - 1;

// Texts handed over by the user (paths, option values) hold at most this many
// characters where the format limits them.
inline constexpr int kTextLength = 512;

// Default intra quantiser matrix of ISO/IEC 13818-2, raster order; the intra
// matrix of catalogue entry 1.
inline constexpr std::array<std::int16_t, 64> kDefaultIntraMatrix = {
    8,  16, 19, 22, 26, 27, 29, 34,  //
    16, 16, 22, 24, 27, 29, 34, 37,  //
    19, 22, 26, 27, 29, 34, 34, 38,  //
    22, 22, 26, 27, 29, 34, 37, 40,  //
    22, 26, 27, 29, 32, 35, 40, 48,  //
    26, 27, 29, 32, 35, 40, 48, 58,  //
    26, 27, 29, 34, 38, 46, 56, 69,  //
    27, 29, 35, 38, 46, 56, 69, 83,  //
};

// Graded non-intra matrix of catalogue entry 1 (not the standard's flat 16).
inline constexpr std::array<std::int16_t, 64> kDefaultNonIntraMatrix = {
    16, 17, 18, 19, 20, 21, 22, 23,  //
    17, 18, 19, 20, 21, 22, 23, 24,  //
    18, 19, 20, 21, 22, 23, 24, 25,  //
    19, 20, 21, 22, 23, 24, 26, 27,  //
    20, 21, 22, 23, 25, 26, 27, 28,  //
    21, 22, 23, 24, 26, 27, 28, 30,  //
    22, 23, 24, 26, 27, 28, 30, 31,  //
    23, 24, 25, 27, 28, 30, 31, 33,  //
};

constexpr std::array<std::int32_t, 64> widen_matrix(const std::array<std::int16_t, 64>& m) {
    std::array<std::int32_t, 64> out{};
    for (int k = 0; k < 64; ++k) out[k] = m[k];
    return out;
}

// Text of the user_data written after the first sequence header.
inline constexpr std::string_view kUserDataText = "|Vomex 0.17.0.0 - DVD authoring|";
static_assert(kUserDataText.size() == 32);

// media_file: any other video file, read through FFmpeg's libraries.
enum class InputKind { none, avs, d2v, y4m, media_file };
enum class FieldOrder { top, bottom };
enum class ScanMethod { automatic, zigzag, alternate };
enum class CpuMode { automatic, mmx, sse2, sse3 };
// Where aspect_ratio_code came from.
enum class AspectOrigin { default_value, given, source };
// -dvd: the DVD-Video system a stream is made for; none leaves the picture,
// rate and fields as the source has them.
enum class DvdSystem { none, pal, ntsc };

// Most threads a job codes with.
inline constexpr int kMaxThreads = 64;

// The settings come in records by lifetime and reader. The user's options
// are what the INI file and the command line give (CodingOptions the part
// the picture coders read); the stream description is derived from them and
// the opened source by the setup; the job's behaviour is how the job shows
// itself and ends. The picture coders and the motion search read a
// StreamSettings (coding options and stream description) only.

// The user's choices that the picture coders and the motion search read.
struct CodingOptions {
    std::int32_t max_bitrate = 8000 * 1000;  // bit/s, also the header's bit_rate
    int quant_min = 1;
    int quant_max = 31;
    bool interlaced = false;
    // 3:2 soft pulldown: a progressive 24000/1001 source coded as film frames
    // in a 30000/1001 stream (config/display_cadence.h).
    bool pulldown = false;
    FieldOrder field_order = FieldOrder::top;
    int dc_precision_code = 1;  // intra_dc_precision: bits - 8
    int matrix_code = 1;        // 0 custom, 1 ... 12 catalogue
    bool write_sequence_end = true;
    // -hq: the rate-distortion quality tools; without it the stream is the designed one.
    bool quality_tools = false;
};

// What the setup derives from the options and the opened source: sizes,
// codes, rates, matrices and the frame range.
struct StreamDescription {
    std::int32_t min_bitrate = 0;
    bool vbv_check = true;
    int bitrate_class = 0;               // 1 ... 6
    std::int32_t bitrate_threshold = 0;  // 400000 or 0
    int frame_count = 0;
    int timecode_start_frames = 0;
    int width = 0;
    int height = 0;
    int chroma_width = 0;
    int chroma_height = 0;
    int luma_size = 0;
    int chroma_size = 0;
    int mb_count = 0;
    std::array<int, 4> search_limit_x = {0, 0, 0, 0};
    std::array<int, 4> search_limit_y = {0, 0, 0, 0};
    int source_frame_count = 0;
    // The open read only as far as the frame range needs: the source holds
    // source_frame_count frames or more.
    bool source_frame_count_is_lower_bound = false;
    int frame_rate_num = 0;
    int frame_rate_den = 0;
    double frame_rate = 0.0;
    int frame_rate_code = 0;  // 1 ... 8
    int aspect_ratio_code = 3;
    // given: -aspectratio or *ASPECT; source: the source's display aspect
    // (4:3 or 16:9 within kAspectTolerance); default_value: neither.
    AspectOrigin aspect_origin = AspectOrigin::default_value;
    // What -dvd made of the source, for the settings display and the log
    // ("DVD PAL, 720x576 16:9 from 1920x1080 (scaled), ..."); empty without -dvd.
    std::string target_text;
    bool alternate_scan = false;
    std::array<std::int16_t, 64> intra_matrix = kDefaultIntraMatrix;
    std::array<std::int16_t, 64> non_intra_matrix = kDefaultNonIntraMatrix;
    int search_level = 2;  // 1 ... 4, from the profile
    std::string_view user_data_text = kUserDataText;
};

// What the picture coders and the motion search read.
struct StreamSettings : CodingOptions, StreamDescription {};

// The user's options beyond those the coders read.
struct UserOptions {
    // Files and source.
    std::string program_folder;  // with its trailing separator
    std::string ini_path;
    bool ini_used = false;
    std::string stats_path;
    std::string input_path;
    InputKind input_kind = InputKind::none;
    // The field order the source declares ("progressive", "TFF", "BFF",
    // "mixed"); empty when it declares none. Shown, never applied.
    std::string source_field_order;
    std::string output_path;
    // Derived from output_path: a name ending in .mpg or .vob (any case) is a
    // DVD program stream, any other name the video elementary stream.
    bool program_stream = false;
    std::string log_path;
    bool log_enabled = false;
    std::string chapter_path;
    bool input_given = false;
    bool output_given = false;
    bool bitrate_given = false;
    bool max_bitrate_given = false;
    // -fit: bytes the video, the other streams and their packing must fit;
    // 0 when not asked for. The setup turns it into the bitrate.
    std::int64_t fit_bytes = 0;
    // -audiokbps: with an .m2v the other streams of the disc, kbit/s; in a
    // program stream the rate of each AC-3 stream it encodes.
    int audio_kbps = 0;
    bool audio_kbps_given = false;
    // -audio: the source's audio streams a program stream keeps, numbered
    // from 1 in the file's order (empty: all); -audio none keeps none.
    std::vector<int> audio_streams;
    bool audio_none = false;
    // -audiofile: where the audio comes from instead of the input.
    std::string audio_file;
    bool audio_file_given = false;
    // Derived for a program stream: its audio's rate summed (bit/s), and the
    // lines that show each stream and the mux-rate hold in the settings
    // display and the log.
    std::int64_t program_audio_bit_rate = 0;
    std::vector<std::string> audio_lines;

    // Rate control; bitrates in bit/s.
    std::int32_t bitrate = 5000 * 1000;
    int pass_count = 2;  // 1 when a short job falls back to one pass
    bool cq_mode = false;
    bool cq_mbr_mode = false;
    float cq_quant = 4.0f;
    float cq_mbr_quant = 5.0f;
    float cq_p_factor = 1.0f;
    float cq_b_factor = 1.0f;
    int bias = 0;

    // GOP and frame selection.
    int gop_length = 15;
    int b_frames = 2;
    bool gop_auto = true;
    bool closed_gops = false;
    bool scene_change_detection = true;
    bool last_frame_intra = false;
    // One flag per source frame; sized once so the record never allocates later.
    std::vector<std::uint8_t> chapter_marks = std::vector<std::uint8_t>(kChapterMarkCount, 0);
    int chapter_count = 0;
    int start_frame = 0;
    int end_frame = 0;                                 // 0 = the last frame of the source
    std::array<int, 4> timecode_start = {0, 0, 0, 0};  // hours, minutes, seconds, frames

    // Coding tools as chosen.
    ScanMethod scan_method = ScanMethod::automatic;
    std::array<std::int32_t, 64> custom_intra_matrix = widen_matrix(kDefaultIntraMatrix);
    std::array<std::int32_t, 64> custom_non_intra_matrix = widen_matrix(kDefaultNonIntraMatrix);
    int profile = 2;  // 1 fast, 2 normal, 3 good, 4 best, 0 unrecognised
    CpuMode cpu_mode = CpuMode::automatic;
    // Threads that code at once: 0 asks for every processor the process may
    // run on, which the setup resolves; 1 ... kMaxThreads afterwards. The
    // output is the same for every value.
    int threads = 0;
    bool quality_tools_refused = false;  // -nohq: keeps -dvd from switching them on

    // DVD target. The source's picture is cropped (-crop: left, top, right,
    // bottom in source samples, even values), then scaled to dvd_width
    // (720, 704 or 352) by the system's height.
    DvdSystem dvd = DvdSystem::none;
    int dvd_width = 720;
    std::array<int, 4> crop = {0, 0, 0, 0};
};

// How the job shows itself and ends.
struct JobBehaviour {
    bool preview_on = false;
    // Each preview drawing is also written to this bitmap file (empty: none).
    std::string preview_path;
    // -progress: where the progress blocks go; "-" is standard output, empty none.
    std::string progress_path;
    // -stats: the per-picture CSV file, empty for none.
    std::string picture_stats_path;
    // -psnr: the luma PSNR of every picture is measured, so the B-pictures are
    // reconstructed too (which changes no bit of the stream).
    bool psnr = false;
    bool shutdown_when_done = false;
    int wait_seconds = 5;
};

// The whole record the setup fills.
struct EncoderSettings : StreamSettings, UserOptions, JobBehaviour {};

// Stream header values carried by the settings (ISO/IEC 13818-2 names).

inline constexpr int kVbvBufferSizeValue = 112;          // 112 x 16,384 bits
inline constexpr int kProfileAndLevelIndication = 0x48;  // Main profile, Main level
inline constexpr int kChromaFormat420 = 1;
inline constexpr int kPictureVbvDelay = 0xFFFF;
inline constexpr int kPictureHeaderFCode = 7;
inline constexpr int kPictureStructureFrame = 3;
inline constexpr int kQScaleTypeNonLinear = 1;

// bit_rate_value: max_bitrate / 400 rounded up (units of 400 bit/s).
constexpr std::int32_t bit_rate_value(std::int32_t max_bitrate) {
    const std::int64_t m = max_bitrate;
    // Integer division truncates toward zero, which is the ceiling below zero.
    return static_cast<std::int32_t>(m >= 0 ? (m + 399) / 400 : m / 400);
}

// The maximum bitrates the sequence header can carry: bit_rate_value is 18
// bits and 0 is forbidden, so 1 ... 104,857 kbit/s.
inline constexpr std::int32_t kMinHeaderBitrateKbps = 1;
inline constexpr std::int32_t kMaxHeaderBitrateKbps = 104'857;

// Entry 1's intra matrix is the standard's default, so it need not be sent.
constexpr bool load_intra_quantiser_matrix(int matrix_code) {
    return matrix_code != 1;
}
constexpr bool load_non_intra_quantiser_matrix() {
    return true;
}

// A pulldown stream mixes frames of two and three fields, which only a
// sequence that is not progressive may carry.
inline bool progressive_sequence(const StreamSettings& s) {
    return !s.interlaced && !s.pulldown;
}
// Of an interlaced stream; pulldown pictures take theirs from the cadence.
inline bool top_field_first(const StreamSettings& s) {
    return s.interlaced && s.field_order == FieldOrder::top;
}
inline bool frame_pred_frame_dct(const StreamSettings& s) {
    return !s.interlaced;
}
inline bool progressive_frame(const StreamSettings& s) {
    return !s.interlaced;
}
inline bool chroma_420_type(const StreamSettings& s) {
    return !s.interlaced;
}

}  // namespace vomex

// The contract every frame provider fulfils, so that the setup and the passes
// never care where frames come from, and the status codes the providers and the
// picture-size check report.
//
// Order of use: load -> open -> (reopen)* -> get_frame ... -> release.
// load/open/reopen/release run on the user-interface thread, get_frame on the
// current pass worker; never two at once, so no locking is needed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vomex {

// Results of load, open and get_frame. 0 is success everywhere.
inline constexpr int kStatusOk = 0;

// AviSynth provider.
inline constexpr int kStatusAvisynthNotFound = 1;
inline constexpr int kStatusAvisynthNoEnvironment = 2;
inline constexpr int kStatusAvisynthScriptError = 3;  // error_text() holds the host's message
inline constexpr int kStatusAvisynthNoVideo = 4;
inline constexpr int kStatusAvisynthColorSpace = 5;
inline constexpr int kStatusAvisynthFrameError = 6;  // get_frame only
inline constexpr int kStatusAvisynthUnload = 7;      // release only

// Picture size, checked for every source after open.
inline constexpr int kStatusWidthNotMultipleOf16 = 32;
inline constexpr int kStatusHeightNotMultipleOf16 = 33;
inline constexpr int kStatusWidthTooLarge = 34;
inline constexpr int kStatusHeightTooLarge = 35;

// YUV4MPEG2 provider.
inline constexpr int kStatusY4mCantOpen = 40;
inline constexpr int kStatusY4mBadHeader = 41;
inline constexpr int kStatusY4mColorSpace = 42;
inline constexpr int kStatusY4mTruncated = 43;
inline constexpr int kStatusY4mBadFrameHeader = 44;
inline constexpr int kStatusY4mNoFrames = 45;
inline constexpr int kStatusY4mFrameUnavailable = 46;  // get_frame only
// For the setup: a pipe, FIFO or device named as the input of a two-pass job,
// which reads its input twice.
inline constexpr int kStatusStreamTwoPass = 47;
inline constexpr int kStatusStdinTwoPass =
    48;  // for the setup: standard input cannot be read twice
// get_frame only: a stream ended cleanly, between two frames. Every other
// failure of get_frame means frames were lost.
inline constexpr int kStatusEndOfInput = 49;

// Any other video file, through FFmpeg's libraries.
inline constexpr int kStatusMediaCantOpen = 50;
inline constexpr int kStatusMediaNoVideo = 51;
inline constexpr int kStatusMediaNoDecoder = 52;
inline constexpr int kStatusMediaVariableRate = 53;
inline constexpr int kStatusMediaDamaged = 54;
inline constexpr int kStatusMediaNoFrames = 55;
inline constexpr int kStatusMediaSampleLayout = 56;
// get_frame of the decoding sources (media files and .d2v projects).
inline constexpr int kStatusFrameNotDecoded = 57;
// open only: a quit was raised while the source was being opened (QuitSignal).
// Not a failure of the input: the quit path says what happened.
inline constexpr int kStatusQuitRequested = 58;
// A file no source reads: not a YUV4MPEG2 stream, script or project, and
// nothing FFmpeg's libraries recognise.
inline constexpr int kStatusInputNotRecognised = 260;

// DGIndex projects (.d2v): the project cannot be read, is malformed or names
// a file that is missing (131); it describes no video (132).
inline constexpr int kStatusD2vCantOpen = 131;
inline constexpr int kStatusD2vNoVideo = 132;

// Largest picture any frame slot holds.
inline constexpr int kMaxPictureWidth = 720;
inline constexpr int kMaxPictureHeight = 576;

// Field order a provider declares; unknown when it says nothing.
enum class SourceInterlace { unknown, progressive, top_field_first, bottom_field_first, mixed };

// "progressive", "TFF", "BFF" or "mixed"; empty for unknown.
const char* source_interlace_label(SourceInterlace interlace);

// The field order of pictures of which `interlaced` are interlaced and
// `top_first` of those show their top field first.
SourceInterlace interlace_of_pictures(std::int64_t interlaced, std::int64_t top_first);

// One of the files a source reads as one stream (a .d2v project's), as far
// as its audio's clock needs: the file as found, the first frame shown from
// its pictures (-1 for none) and the byte where the source starts reading
// its video.
struct ListedFilePart {
    std::string path;
    int first_frame = -1;
    std::int64_t first_position = 0;
};

// What a successful open reports.
struct SourceInfo {
    int width = 0;
    int height = 0;
    // Frames the source holds; 0 while frame_count_known is false (a stream
    // whose end is only found by reading up to it).
    int source_frame_count = 0;
    bool frame_count_known = false;
    int frame_rate_num = 0;
    int frame_rate_den = 0;
    int format_word = 0;  // provider-specific, handed back and not interpreted
    SourceInterlace interlace = SourceInterlace::unknown;
    // Sample (pixel) aspect ratio, width over height of one sample; 0/0 when
    // the source does not state it.
    int sample_aspect_num = 0;
    int sample_aspect_den = 0;
    // When frame 0 is shown on the clock of the file's other streams (its
    // audio), in seconds; 0 for sources without such a clock.
    double first_frame_seconds = 0.0;
    // Sources that read several files as one stream: each listed file's part,
    // in listed_files()' order; empty for the others.
    std::vector<ListedFilePart> listed_parts;
    // The open read only up to the last frame needed (OpenOptions): the source
    // holds source_frame_count frames or more.
    bool frame_count_is_lower_bound = false;
};

class QuitSignal;

// What may cut an open short and what a long open reports. Set before open.
struct OpenOptions {
    // Heard by every wait and every long loop of open, which then returns
    // kStatusQuitRequested. Reads of get_frame do not hear it: a quit during a
    // pass ends the job without waiting for the worker.
    const QuitSignal* quit = nullptr;
    // The last source frame the job needs, or -1 for every frame. A source that
    // reads the whole file at open may stop once it has that frame (and sets
    // frame_count_is_lower_bound).
    int last_frame_needed = -1;
    // Called from open, on its thread, after each picture a long read takes in,
    // with the count so far; may be empty.
    std::function<void(int pictures_read)> progress;
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;

    // Loads and prepares the provider (its library, when it has one).
    virtual int load() = 0;

    // Opens the named source; on kStatusOk info() describes it. path is
    // passed through unchanged (no case folding).
    virtual int open(std::string_view path) = 0;

    // Opens the same source again before a pass. Only providers that rebuild
    // their clip do work here; the others keep what they have.
    virtual int reopen(std::string_view path) {
        (void)path;
        return kStatusOk;
    }

    // Fills the destination planes with source frame n (0-based). Each plane
    // is written with a row pitch equal to its width: Y width x height bytes,
    // U and V (width/2) x (height/2) bytes.
    virtual int get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) = 0;

    // Drops the source and unloads the provider; the caller ignores the result.
    virtual int release() = 0;

    virtual const SourceInfo& info() const = 0;

    // False when frames can only be read once, in order (standard input):
    // such a source serves a single pass.
    virtual bool can_seek() const = 0;

    // Files the open source reads besides the one it was opened with (the
    // video files a project lists, under the names they were found by), so
    // that none of them is named as a file the job writes. Empty for most.
    virtual std::vector<std::string> listed_files() const { return {}; }

    // Detail of the last failure: the host's script error for status 3, what
    // was wrong (the file, frame or line at fault) for the others; may be empty.
    virtual std::string_view error_text() const = 0;

    // Called before open by a stage that scales every picture to a codable
    // size: open then takes any even size up to kMaxScaledSourceSide instead
    // of refusing what the encoder cannot code.
    void accept_any_size() { any_size_ = true; }

    // The picture-size status of open: check_picture_size, or with
    // accept_any_size only the checks a scaler needs.
    int open_size_status(int width, int height) const;

    void set_open_options(OpenOptions options) { open_options_ = std::move(options); }

  protected:
    const OpenOptions& open_options() const { return open_options_; }

  private:
    bool any_size_ = false;
    OpenOptions open_options_;
};

// The picture-size checks made for every source after open. Each later
// failing check replaces the code of an earlier one.
constexpr int check_picture_size(int width, int height) {
    int status = kStatusOk;
    if (width % 16 != 0) status = kStatusWidthNotMultipleOf16;
    if (height % 16 != 0) status = kStatusHeightNotMultipleOf16;
    if (width > kMaxPictureWidth) status = kStatusWidthTooLarge;
    if (height > kMaxPictureHeight) status = kStatusHeightTooLarge;
    return status;
}

// Largest side of a source picture that a scaling stage takes (4096: cinema 4K).
inline constexpr int kMaxScaledSourceSide = 4096;

// Message of an input status this module defines beyond the design's table
// (40 ... 49, 50 ... 58); nullptr for any other code.
const char* input_status_message(int status);

}  // namespace vomex

// Status codes left by the setup in word 0 of the setup result. 0 starts pass 1;
// every other code names one failure and nothing is encoded. The record's text,
// when there is one, follows the code's fixed message directly and names the
// file, key or value (for 3 it is the whole message). The numbers are
// grouped by where the failure comes from: 1 ... 35 the AviSynth source and the
// picture size, 131 ... 133 the .d2v project and the AviSynth library release,
// 256 ... 275 missing input and files and a source the settings cannot code,
// 512 ... 528 command-line and chapter parameters. The input module adds
// 40 ... 49 for YUV4MPEG2 and standard input and 50 ... 57 for media files and
// decoded frames.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/frame_source.h"

namespace vomex {

inline constexpr int kSetupOk = 0;

// The setup result handed to every worker: word 0 the status code, word 1 a
// character count, words 2 onward one character each in the low byte.
inline constexpr std::size_t kSetupStatusWords = 512;
inline constexpr std::size_t kSetupMessageCapacity = kSetupStatusWords - 2;

struct SetupStatus {
    std::array<std::int32_t, kSetupStatusWords> words{};

    std::int32_t code() const { return words[0]; }
    void clear() { words.fill(0); }

    // Stores the code and the text, cut to the room the record has.
    void set(std::int32_t code, std::string_view text = {}) {
        words[0] = code;
        const std::size_t n = std::min(text.size(), kSetupMessageCapacity);
        words[1] = static_cast<std::int32_t>(n);
        for (std::size_t i = 0; i < n; ++i) {
            words[2 + i] = static_cast<unsigned char>(text[i]);
        }
    }

    // The carried text; a count outside the record's room is clamped to it.
    std::string message() const {
        const std::int32_t count = words[1];
        const std::size_t n =
            count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), kSetupMessageCapacity);
        std::string text(n, '\0');
        for (std::size_t i = 0; i < n; ++i) {
            text[i] = static_cast<char>(words[2 + i] & 0xFF);
        }
        return text;
    }
};

// AviSynth source.
inline constexpr int kStatusNoAvisynthLibrary = 1;
inline constexpr int kStatusNoCreateScriptEnvironment = 2;
inline constexpr int kStatusScriptError = 3;  // message text carried in the record
inline constexpr int kStatusAvsCannotLoadMovie = 4;
inline constexpr int kStatusWrongColorSpace = 5;

// Picture size of any source: kStatusWidthNotMultipleOf16 (32) ...
// kStatusHeightTooLarge (35), defined once with the size check in
// input/frame_source.h.

// DGIndex project: kStatusD2vCantOpen (131) and kStatusD2vNoVideo (132),
// defined with the source in input/frame_source.h. AviSynth library release:
inline constexpr int kStatusCannotFreeAvisynth = 133;

// Missing input and files.
inline constexpr int kStatusInputIncompleteCqMaxBitrate = 256;
inline constexpr int kStatusInputIncompleteCq = 257;
inline constexpr int kStatusInputIncompleteTwoPass = 258;
inline constexpr int kStatusInputNotFound = 259;
// 260: kStatusInputNotRecognised, defined with the sources in
// input/frame_source.h.
inline constexpr int kStatusInvalidFrameRate = 261;
inline constexpr int kStatusCannotOpenOutput = 262;
inline constexpr int kStatusCannotOpenLog = 263;
inline constexpr int kStatusNoMmxDetected = 264;
inline constexpr int kStatusIniProcessing = 265;  // INI item text carried in the record
inline constexpr int kStatusCannotOpenIni = 266;
inline constexpr int kStatusNoFramesToEncode = 267;
// "can't create statistics file": a two-pass job whose first-pass statistics
// file cannot be created stops before pass 1 rather than losing its statistics.
inline constexpr int kStatusCannotCreateStats = 268;
// "interlaced height not a multiple of 32": an interlaced sequence has
// 2 * ceil(height / 32) macroblock rows, one more than such a picture codes.
inline constexpr int kStatusInterlacedHeight = 269;
// "input is a directory": a folder named as the input.
inline constexpr int kStatusInputIsFolder = 270;
// "can't find ini file": a file named with -ini that is not there is refused
// rather than running with the default settings.
inline constexpr int kStatusIniNotFound = 271;
// "-pulldown needs a progressive 23.976 fps source": 3:2 pulldown turns
// 24000/1001 film into a 30000/1001 stream and no other rate.
inline constexpr int kStatusPulldownFrameRate = 272;
// "-pulldown codes progressive frames, not -interlaced": the cadence repeats
// fields of whole progressive frames.
inline constexpr int kStatusPulldownInterlaced = 273;
// "can't use output file", "can't use log file": the name leads to a file the
// job reads, or the log to the output; the record names the other file.
inline constexpr int kStatusOutputClash = 274;
inline constexpr int kStatusLogClash = 275;
// "frame rate not for DVD": -dvd cannot carry the source's rate; the detail
// says what to do.
inline constexpr int kStatusDvdFrameRate = 280;
// "picture not for DVD": -crop or the source's size leaves nothing -dvd can
// scale; the detail says why.
inline constexpr int kStatusDvdPicture = 281;
// "-fit leaves no room for the video": the audio alone fills the size.
inline constexpr int kStatusFitTooSmall = 282;
// "-fit sets the bitrate of a two-pass job": it goes with neither -b nor a
// quantizer mode.
inline constexpr int kStatusFitConflict = 283;
// "audio not for DVD": an audio stream asked for is not there, there are more
// than DVD-Video carries, or one cannot be read or encoded; the detail says
// which.
inline constexpr int kStatusAudioNotForDvd = 284;
// "audio goes in a program stream": -audio or -audiofile with an output that
// is not named .mpg or .vob.
inline constexpr int kStatusAudioNeedsProgramStream = 285;
// "can't open audio file": -audiofile names no readable media file with audio.
inline constexpr int kStatusAudioFileOpen = 286;

// Command-line and chapter parameters.
inline constexpr int kStatusBadBitrate = 512;
inline constexpr int kStatusBadMaxBitrate = 513;
inline constexpr int kStatusBadBias = 514;
inline constexpr int kStatusBadDcPrecision = 515;
inline constexpr int kStatusBadStartFrame = 516;
inline constexpr int kStatusBadEndFrame = 517;
inline constexpr int kStatusChapterFileProcessing = 518;
inline constexpr int kStatusChapterFileOpen = 519;
inline constexpr int kStatusChapterFileNotFound = 520;
inline constexpr int kStatusBadGopLength = 521;
inline constexpr int kStatusBadGopBFrames = 522;
// The command line's shape: each names the argument and points to --help.
inline constexpr int kStatusUnknownOption = 523;
inline constexpr int kStatusMissingValue = 524;
inline constexpr int kStatusStrayArgument = 525;
// -threads is no number or below 0.
inline constexpr int kStatusBadThreads = 526;
// The preview file would replace a file the job reads, the output or the log,
// or cannot be written where it is named.
inline constexpr int kStatusBadPreviewFile = 527;
// -cq is no number.
inline constexpr int kStatusBadCq = 528;
// The -progress file or the -stats file is a file the job reads or another
// one it writes, or cannot be created where it is named.
inline constexpr int kStatusBadProgressFile = 540;
inline constexpr int kStatusBadPictureStatsFile = 541;
// -dvd, -dvdsize, -crop, -fit and -audiokbps values that cannot be read.
inline constexpr int kStatusBadDvd = 545;
inline constexpr int kStatusBadDvdSize = 546;
inline constexpr int kStatusBadCrop = 547;
inline constexpr int kStatusBadFit = 548;
inline constexpr int kStatusBadAudioKbps = 549;
inline constexpr int kStatusBadAudio = 550;

}  // namespace vomex

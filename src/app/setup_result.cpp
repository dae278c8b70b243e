#include "app/setup_result.h"

#include <array>
#include <utility>

#include "config/setup_status.h"
#include "input/frame_source.h"

namespace vomex {

namespace {

constexpr std::string_view kIniPrefix = "can't process ini file";

struct CodeMessage {
    int code;
    std::string_view text;
};

constexpr std::array<CodeMessage, 64> kMessages = {{
    {kStatusNoAvisynthLibrary, "can't find libavisynth.so"},
    {kStatusNoCreateScriptEnvironment, "can't load Avisynth CreateScriptEnvironment"},
    {kStatusAvsCannotLoadMovie, "can't load movie"},
    {kStatusWrongColorSpace, "wrong color space, add ConvertToYV12() to script"},
    {kStatusWidthNotMultipleOf16, "width not a multiple of 16"},
    {kStatusHeightNotMultipleOf16, "height not a multiple of 16"},
    {kStatusWidthTooLarge, "width > 720"},
    {kStatusHeightTooLarge, "height > 576"},
    {kStatusD2vCantOpen, "can't open d2v file"},
    {kStatusD2vNoVideo, "can't load movie"},
    {kStatusCannotFreeAvisynth, "can't free Avisynth.dll"},
    {kStatusInputIncompleteCqMaxBitrate,
     "input not complete, required input: input file, output file, maxbitrate"},
    {kStatusInputIncompleteCq, "input not complete, required input: input file, output file"},
    {kStatusInputIncompleteTwoPass,
     "input not complete, required input: input file, output file, bitrate, maxbitrate"},
    {kStatusInputNotFound, "can't find input file"},
    {kStatusInputNotRecognised,
     "unknown input, accepted: .y4m, - (YUV4MPEG2 on stdin), .avs, .d2v or a video file FFmpeg "
     "reads (.mkv .mp4 .mpg .vob .ts .m2v .avi ...)"},
    {kStatusInvalidFrameRate, "invalid MPEG2 framerate"},
    {kStatusCannotOpenOutput, "can't open m2v file"},
    {kStatusCannotOpenLog, "can't open log file"},
    {kStatusNoMmxDetected, "no MMX detected, aborting..."},
    {kStatusCannotOpenIni, "can't open ini file"},
    {kStatusNoFramesToEncode, "no frames to encode"},
    {kStatusCannotCreateStats, "can't create statistics file"},
    {kStatusInterlacedHeight, "interlaced height not a multiple of 32"},
    {kStatusInputIsFolder, "input is a directory"},
    {kStatusIniNotFound, "can't find ini file"},
    {kStatusPulldownFrameRate, "-pulldown needs a progressive 23.976 fps source"},
    {kStatusPulldownInterlaced, "-pulldown codes progressive frames, not -interlaced"},
    {kStatusOutputClash, "can't use output file"},
    {kStatusLogClash, "can't use log file"},
    {kStatusBadBitrate, "can't process parameter -b"},
    {kStatusBadMaxBitrate, "can't process parameter -maxbitrate"},
    {kStatusBadBias, "can't process parameter -bias"},
    {kStatusBadDcPrecision, "can't process parameter -dc_prec"},
    {kStatusBadStartFrame, "can't process parameter -frames, can't read start frame"},
    {kStatusBadEndFrame, "can't process parameter -frames, can't read end frame"},
    {kStatusChapterFileProcessing, "error processing chapter file"},
    {kStatusChapterFileOpen, "error opening chapter file"},
    {kStatusChapterFileNotFound, "can't find chapter file"},
    {kStatusBadGopLength, "can't process parameter -gop, can't read length"},
    {kStatusBadGopBFrames, "can't process parameter -gop, can't read # B-frames"},
    {kStatusUnknownOption, "unknown option"},
    {kStatusMissingValue, "missing value"},
    {kStatusStrayArgument, "unexpected argument"},
    {kStatusBadThreads, "can't process parameter -threads"},
    {kStatusBadPreviewFile, "can't use preview file"},
    {kStatusBadProgressFile, "can't use progress file"},
    {kStatusBadPictureStatsFile, "can't use stats file"},
    {kStatusBadCq, "can't process parameter -cq"},
    {kStatusDvdFrameRate, "frame rate not for DVD"},
    {kStatusDvdPicture, "picture not for DVD"},
    {kStatusBadDvd, "can't process parameter -dvd, use pal or ntsc"},
    {kStatusBadDvdSize, "can't process parameter -dvdsize, use 720, 704 or 352"},
    {kStatusBadCrop, "can't process parameter -crop, use left,top,right,bottom"},
    {kStatusFitTooSmall, "-fit leaves no room for the video"},
    {kStatusFitConflict, "-fit sets the bitrate of a two-pass job"},
    {kStatusBadFit, "can't process parameter -fit, use e.g. 4.3G, 4400M, dvd5 or dvd9"},
    {kStatusBadAudioKbps, "can't process parameter -audiokbps"},
    {kStatusBadAudio, "can't process parameter -audio, use none or stream numbers such as 1,2"},
    {kStatusAudioNotForDvd, "audio not for DVD"},
    {kStatusAudioNeedsProgramStream, "audio goes in a program stream, name the output .mpg or .vob"},
    {kStatusAudioFileOpen, "can't open audio file"},
    // The two codes that carry their text in the record.
    {kStatusScriptError, ""},
    {kStatusIniProcessing, kIniPrefix},
}};

}  // namespace

std::string_view setup_message(std::int32_t code) {
    if (code == kStatusScriptError || code == kStatusIniProcessing) return {};
    for (const CodeMessage& m : kMessages) {
        if (m.code == code) return m.text;
    }
    // The YUV4MPEG2 and standard-input failures name themselves.
    if (const char* text = input_status_message(code)) return text;
    return {};
}

std::string setup_failure_text(const SetupStatus& status) {
    const std::int32_t code = status.code();
    if (code == kStatusScriptError) return status.message();
    const std::string_view fixed = code == kStatusIniProcessing ? kIniPrefix : setup_message(code);
    if (fixed.empty()) return {};
    return std::string(fixed) + status.message();
}

void run_setup_result(WorkerContext& ctx, ErrorDisplay& display) {
    const SetupStatus& status = ctx.setup_status;
    const std::int32_t code = status.code();
    if (code == kSetupOk) {
        post_job_command(ctx, kCommandPass1);
        return;
    }
    // The open gave way to a quit: the quit already waits in the main loop's
    // queue and says what happened.
    if (code == kStatusQuitRequested) return;
    // Whatever happens on screen from here, the job has failed.
    ctx.job.exit_status.store(kExitStatusSetupFailed);
    const std::string text = setup_failure_text(status);
    bool carry_on = true;
    if (code == kStatusScriptError) {
        ctx.job.ExitState.store(kExitInProgress);
        display.status_line(kScriptErrorNotice);
        carry_on =
            display.pause_ms(kScriptErrorNoticeMs, &ctx.gate) && display.countdown(text, &ctx.gate);
    } else if (!text.empty()) {
        carry_on = display.countdown(text, &ctx.gate);
    }
    if (!carry_on) return;  // the program is already ending
    ctx.job.ExitState.store(kExitRequested);
    ctx.job.JobCommand.store(kCommandNone);
    ctx.wakeup.post_wakeup();
}

}  // namespace vomex

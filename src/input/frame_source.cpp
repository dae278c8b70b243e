#include "input/frame_source.h"

namespace vomex {

const char* source_interlace_label(SourceInterlace interlace) {
    switch (interlace) {
        case SourceInterlace::progressive:
            return "progressive";
        case SourceInterlace::top_field_first:
            return "TFF";
        case SourceInterlace::bottom_field_first:
            return "BFF";
        case SourceInterlace::mixed:
            return "mixed";
        case SourceInterlace::unknown:
            break;
    }
    return "";
}

SourceInterlace interlace_of_pictures(std::int64_t interlaced, std::int64_t top_first) {
    if (interlaced == 0) return SourceInterlace::progressive;
    if (top_first == interlaced) return SourceInterlace::top_field_first;
    if (top_first == 0) return SourceInterlace::bottom_field_first;
    return SourceInterlace::mixed;
}

int FrameSource::open_size_status(int width, int height) const {
    if (!any_size_) return check_picture_size(width, height);
    // 4:2:0 needs even sides; the codes name the side that fails.
    if (width <= 0 || width % 2 != 0) return kStatusWidthNotMultipleOf16;
    if (height <= 0 || height % 2 != 0) return kStatusHeightNotMultipleOf16;
    if (width > kMaxScaledSourceSide) return kStatusWidthTooLarge;
    if (height > kMaxScaledSourceSide) return kStatusHeightTooLarge;
    return kStatusOk;
}

const char* input_status_message(int status) {
    switch (status) {
        case kStatusY4mCantOpen:
            return "can't open YUV4MPEG2 input";
        case kStatusY4mBadHeader:
            return "can't read YUV4MPEG2 header";
        case kStatusY4mColorSpace:
            return "wrong color space, YUV4MPEG2 input must be 4:2:0 8-bit";
        case kStatusY4mTruncated:
            return "YUV4MPEG2 input ends inside a frame";
        case kStatusY4mBadFrameHeader:
            return "bad YUV4MPEG2 frame header";
        case kStatusY4mNoFrames:
            return "YUV4MPEG2 input holds no frames";
        case kStatusY4mFrameUnavailable:
            return "frame not available from YUV4MPEG2 input";
        case kStatusStdinTwoPass:
            return "two-pass encoding can't read standard input, use a file";
        case kStatusStreamTwoPass:
            return "two-pass encoding can't read a pipe or device twice, use a file";
        case kStatusEndOfInput:
            return "the input ended";
        case kStatusMediaCantOpen:
            return "can't open input file";
        case kStatusMediaNoVideo:
            return "no video stream in input file";
        case kStatusMediaNoDecoder:
            return "no decoder for the input's video";
        case kStatusMediaVariableRate:
            return "variable frame rate, make it constant first, e.g. ffmpeg -vf fps=25";
        case kStatusMediaDamaged:
            return "input file damaged";
        case kStatusMediaNoFrames:
            return "input file holds no frames";
        case kStatusMediaSampleLayout:
            return "can't convert the input's pixel format to 4:2:0";
        case kStatusFrameNotDecoded:
            return "frame can't be decoded";
        case kStatusQuitRequested:
            return "quit while the input was being opened";
        default:
            return nullptr;
    }
}

}  // namespace vomex

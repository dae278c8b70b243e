#include "input/frame_source.h"

namespace vomex {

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
        case kStatusEndOfInput:
            return "the input ended";
        default:
            return nullptr;
    }
}

}  // namespace vomex

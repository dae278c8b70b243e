#include "config/frame_error_text.h"

#include <cstdio>

namespace vomex {

std::string_view source_kind_name(InputKind kind) {
    switch (kind) {
        case InputKind::avs:
            return "Avisynth";
        case InputKind::d2v:
            return "d2v";
        case InputKind::y4m:
            return "YUV4MPEG2";
        case InputKind::media_file:
            return "FFmpeg";
        case InputKind::none:
            break;
    }
    return "source";
}

std::string frame_error_text(int pass_number, InputKind kind) {
    std::string text = pass_number == 2 ? " pass 2, " : " pass 1, ";
    text += source_kind_name(kind);
    text += " error in frame";
    return text;
}

std::string frame_error_status_text(int pass_number, InputKind kind, int frame_number) {
    char number[16];
    std::snprintf(number, sizeof number, "%8d", frame_number);
    return frame_error_text(pass_number, kind) + number;
}

}  // namespace vomex

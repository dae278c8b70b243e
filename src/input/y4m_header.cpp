#include "input/y4m_header.h"

#include <climits>

namespace vomex {
namespace {

// A positive decimal that fits an int; anything else is refused.
bool parse_positive(std::string_view text, int& value) {
    if (text.empty()) return false;
    long long v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return false;
    }
    if (v == 0) return false;
    value = static_cast<int>(v);
    return true;
}

bool accepted_color_space(std::string_view tag) {
    return tag == "420" || tag == "420jpeg" || tag == "420mpeg2" || tag == "420paldv";
}

Y4mHeader refuse(Y4mHeader h, int status, const char* problem) {
    h.status = status;
    h.problem = problem;
    return h;
}

}  // namespace

Y4mHeader parse_y4m_header(std::string_view line) {
    Y4mHeader h;
    if (line.substr(0, kY4mMagic.size()) != kY4mMagic ||
        (line.size() > kY4mMagic.size() && line[kY4mMagic.size()] != ' ')) {
        return refuse(h, kStatusY4mBadHeader, "not a YUV4MPEG2 stream");
    }
    bool have_w = false, have_h = false, have_f = false;
    std::string_view rest = line.substr(kY4mMagic.size());
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        const std::string_view token = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
        if (token.empty()) continue;
        const std::string_view value = token.substr(1);
        switch (token[0]) {
            case 'W':
                if (!parse_positive(value, h.width)) return refuse(h, kStatusY4mBadHeader, "bad W");
                have_w = true;
                break;
            case 'H':
                if (!parse_positive(value, h.height))
                    return refuse(h, kStatusY4mBadHeader, "bad H");
                have_h = true;
                break;
            case 'F': {
                const std::size_t colon = value.find(':');
                if (colon == std::string_view::npos ||
                    !parse_positive(value.substr(0, colon), h.rate_num) ||
                    !parse_positive(value.substr(colon + 1), h.rate_den)) {
                    return refuse(h, kStatusY4mBadHeader, "bad F");
                }
                have_f = true;
                break;
            }
            case 'I':
                if (value == "p") {
                    h.interlace = SourceInterlace::progressive;
                } else if (value == "t") {
                    h.interlace = SourceInterlace::top_field_first;
                } else if (value == "b") {
                    h.interlace = SourceInterlace::bottom_field_first;
                } else if (value == "m") {
                    h.interlace = SourceInterlace::mixed;
                } else if (value == "?") {
                    h.interlace = SourceInterlace::unknown;
                } else {
                    return refuse(h, kStatusY4mBadHeader, "bad I");
                }
                break;
            case 'C':
                if (!accepted_color_space(value)) {
                    return refuse(h, kStatusY4mColorSpace, "only 4:2:0 8-bit (C420...) is read");
                }
                break;
            case 'A': {
                // "0:0" is the format's way of saying unknown.
                const std::size_t colon = value.find(':');
                if (value == "0:0") break;
                if (colon == std::string_view::npos ||
                    !parse_positive(value.substr(0, colon), h.sample_aspect_num) ||
                    !parse_positive(value.substr(colon + 1), h.sample_aspect_den)) {
                    return refuse(h, kStatusY4mBadHeader, "bad A");
                }
                break;
            }
            default:
                // X (comments) and tags from later versions carry nothing the
                // encoder uses.
                break;
        }
    }
    if (!have_w) return refuse(h, kStatusY4mBadHeader, "no W");
    if (!have_h) return refuse(h, kStatusY4mBadHeader, "no H");
    if (!have_f) return refuse(h, kStatusY4mBadHeader, "no F");
    return h;
}

bool is_y4m_frame_header(std::string_view line) {
    if (line.substr(0, kY4mFrameMagic.size()) != kY4mFrameMagic) return false;
    return line.size() == kY4mFrameMagic.size() || line[kY4mFrameMagic.size()] == ' ';
}

}  // namespace vomex

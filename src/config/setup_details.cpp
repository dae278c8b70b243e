#include "config/setup_details.h"

#include <string_view>

#include "config/settings_derivation.h"
#include "input/frame_source.h"

namespace vomex {

std::string name_detail(const std::string& name) {
    return ": " + name;
}

std::string file_error_detail(const std::string& name, std::error_code error) {
    return ": " + name + ": " + error.message();
}

std::string missing_inputs_detail(const EncoderSettings& s) {
    std::string missing;
    auto add = [&missing](bool given, std::string_view what) {
        if (given) return;
        missing += missing.empty() ? "; missing: " : ", ";
        missing += what;
    };
    add(s.input_given, "input file (-i)");
    add(s.output_given, "output file (-o)");
    if (!s.cq_mode && !s.cq_mbr_mode) add(s.bitrate_given || s.fit_bytes > 0, "bitrate (-b)");
    if (!s.cq_mode) add(max_bitrate_known(s), "maxbitrate (-maxbitrate)");
    return missing;
}

std::string picture_size_detail(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width > kMaxPictureWidth || height > kMaxPictureHeight) {
        return ": the input is " + size +
               ", pictures are at most 720x576; scale it, e.g. ffmpeg -vf scale=720:576, or let "
               "-dvd pal or -dvd ntsc do it";
    }
    return ": the input is " + size +
           ", width and height must be multiples of 16 up to 720x576; crop or scale it, "
           "e.g. ffmpeg -vf scale=720:576";
}

std::string frame_rate_detail(int frame_rate_num, int frame_rate_den) {
    return ": the input runs at " + std::to_string(frame_rate_num) + "/" +
           std::to_string(frame_rate_den) +
           " frames per second; MPEG-2 allows 23.976, 24, 25, 29.97, 30, 50, 59.94 and 60";
}

std::string pulldown_rate_detail(int frame_rate_num, int frame_rate_den) {
    return ": the input runs at " + std::to_string(frame_rate_num) + "/" +
           std::to_string(frame_rate_den) +
           " frames per second; pulldown takes 24000/1001 film to 29.97 (a 29.97 source needs "
           "none)";
}

std::string reversed_range_detail(int start_frame, int end_frame) {
    std::string detail = ": the end frame " + std::to_string(end_frame) +
                         " lies before the start frame " + std::to_string(start_frame);
    if (end_frame == 0) detail += " (an end of 0 means the last frame only with a start of 0)";
    return detail;
}

}  // namespace vomex

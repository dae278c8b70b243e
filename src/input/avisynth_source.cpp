#include "input/avisynth_source.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace vomex {
namespace {

// Copies `rows` rows of `bytes` bytes of one plane, advancing by the frame's
// own pitch, into a destination whose pitch is `bytes`. False, with nothing
// copied, when the frame's plane is smaller than that or has no data, so that
// neither side is ever read or written past its plane.
bool copy_plane(const avs::EntryPoints& entries, const avs::VideoFrame* frame, int plane, int bytes,
                int rows, std::uint8_t* destination) {
    const std::uint8_t* source = entries.get_read_ptr_p(frame, plane);
    const int pitch = entries.get_pitch_p(frame, plane);
    if (source == nullptr || std::abs(pitch) < bytes ||
        entries.get_row_size_p(frame, plane) < bytes || entries.get_height_p(frame, plane) < rows) {
        return false;
    }
    const auto row_bytes = static_cast<std::size_t>(bytes);
    for (int row = 0; row < rows; ++row) {
        std::memcpy(destination + static_cast<std::size_t>(row) * row_bytes,
                    source + static_cast<std::ptrdiff_t>(row) * pitch, row_bytes);
    }
    return true;
}

}  // namespace

AvisynthSource::AvisynthSource(std::vector<std::string> library_names, const LibraryLoader& loader)
    : library_names_(std::move(library_names)), loader_(loader) {}

int AvisynthSource::load() {
    for (const std::string& name : library_names_) {
        library_ = loader_.load(name.c_str());
        if (library_ != nullptr) break;
    }
    if (library_ == nullptr) return kStatusAvisynthNotFound;
    if (!avs::look_up_entry_points(loader_, library_, entries_)) {
        return kStatusAvisynthNoEnvironment;
    }
    environment_ = entries_.create_script_environment(avs::kInterfaceVersion);
    if (environment_ == nullptr) return kStatusAvisynthNoEnvironment;
    // A refused environment comes back all the same, carrying the reason.
    if (entries_.get_error(environment_) != nullptr) {
        entries_.delete_script_environment(environment_);
        environment_ = nullptr;
        return kStatusAvisynthNoEnvironment;
    }
    return kStatusOk;
}

int AvisynthSource::open(std::string_view path) {
    error_text_.clear();
    info_ = SourceInfo{};
    if (environment_ == nullptr) return kStatusAvisynthNotFound;
    drop_clip();
    const std::string name(path);  // the host wants it NUL-terminated
    avs::Value argument{};
    argument.type = avs::kValueString;
    argument.d.string = name.c_str();
    return take_clip(entries_.invoke(environment_, "Import", argument, nullptr));
}

// Takes the import's result over: its message on an error, otherwise a clip
// reference when it is a planar 4:2:0 video clip. The result itself is always
// released.
int AvisynthSource::take_clip(avs::Value result) {
    if (result.type == avs::kValueError) {
        if (result.d.string != nullptr) {
            error_text_.assign(result.d.string,
                               ::strnlen(result.d.string, kAvisynthErrorTextLength));
        }
        entries_.release_value(result);
        return kStatusAvisynthScriptError;
    }
    if (result.type != avs::kValueClip) {  // the script ended in something else
        entries_.release_value(result);
        return kStatusAvisynthNoVideo;
    }
    clip_ = entries_.take_clip(result, environment_);
    entries_.release_value(result);
    const avs::VideoInfo* video = clip_ != nullptr ? entries_.get_video_info(clip_) : nullptr;
    if (video == nullptr || video->width <= 0 || video->height <= 0) {
        drop_clip();
        return kStatusAvisynthNoVideo;
    }
    if (!avs::is_planar_yuv420_8bit(video->pixel_type)) {
        drop_clip();
        return kStatusAvisynthColorSpace;
    }
    info_.width = video->width;
    info_.height = video->height;
    info_.source_frame_count = video->num_frames;
    info_.frame_count_known = true;
    info_.frame_rate_num = static_cast<int>(video->fps_numerator);
    info_.frame_rate_den = static_cast<int>(video->fps_denominator);
    info_.format_word = video->pixel_type;
    return kStatusOk;
}

int AvisynthSource::get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    if (clip_ == nullptr) return kStatusAvisynthFrameError;
    avs::VideoFrame* frame = entries_.get_frame(clip_, n);
    if (frame == nullptr) return kStatusAvisynthFrameError;
    const int width = info_.width;
    const int height = info_.height;
    bool copied = copy_plane(entries_, frame, avs::kPlaneY, width, height, y);
    // A frame without chroma planes leaves the destinations as they are.
    if (copied && entries_.get_pitch_p(frame, avs::kPlaneU) != 0) {
        copied = copy_plane(entries_, frame, avs::kPlaneU, width / 2, height / 2, u) &&
                 copy_plane(entries_, frame, avs::kPlaneV, width / 2, height / 2, v);
    }
    entries_.release_video_frame(frame);
    return copied ? kStatusOk : kStatusAvisynthFrameError;
}

int AvisynthSource::release() {
    drop_clip();
    if (environment_ != nullptr) {
        entries_.delete_script_environment(environment_);
        environment_ = nullptr;
    }
    entries_ = avs::EntryPoints{};
    int status = kStatusOk;
    if (library_ != nullptr && !loader_.unload(library_)) status = kStatusAvisynthUnload;
    library_ = nullptr;
    return status;
}

void AvisynthSource::drop_clip() {
    if (clip_ != nullptr) entries_.release_clip(clip_);
    clip_ = nullptr;
}

}  // namespace vomex

#include "input/dgdecode_source.h"

#include <cstring>

namespace vomex {

int DgDecodeSource::load() {
    video_ = nullptr;
    imported_ = false;
    loaded_ = false;
    library_ = loader_.load(library_name_.c_str());
    if (library_ == nullptr) return kStatusDgDecodeNotFound;
    loaded_ = true;
    return kStatusOk;
}

int DgDecodeSource::open(std::string_view path) {
    if (!loaded_) return kStatusDgDecodeNotFound;
    if (!imported_) {
        void* open_entry = loader_.symbol(library_, "openMPEG2Source");
        void* frame_entry = loader_.symbol(library_, "getFrame");
        void* close_entry = loader_.symbol(library_, "closeVideo");
        if (open_entry == nullptr || frame_entry == nullptr || close_entry == nullptr) {
            return kStatusDgDecodeImport;
        }
        open_video_ = reinterpret_cast<OpenFunction>(open_entry);
        get_video_frame_ = reinterpret_cast<GetFrameFunction>(frame_entry);
        close_video_ = reinterpret_cast<CloseFunction>(close_entry);
        imported_ = true;
    }
    const std::string name(path);
    video_ = open_video_(name.c_str());
    if (video_ == nullptr) return kStatusDgDecodeOpen;
    info_ = SourceInfo{};
    info_.width = video_[0];
    info_.height = video_[1];
    info_.source_frame_count = video_[4];
    info_.frame_count_known = true;
    info_.frame_rate_num = video_[2];
    info_.frame_rate_den = video_[3];
    info_.format_word = video_[5];
    // Negative values are refused like zeros: they would turn into huge copies.
    if (info_.width <= 0 || info_.height <= 0 || info_.source_frame_count <= 0 ||
        info_.frame_rate_num <= 0 || info_.frame_rate_den <= 0) {
        video_ = nullptr;
        return kStatusDgDecodeNoVideo;
    }
    luma_size_ = static_cast<std::size_t>(info_.width) * static_cast<std::size_t>(info_.height);
    chroma_size_ = luma_size_ / 4;
    return kStatusOk;
}

int DgDecodeSource::get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    if (video_ == nullptr) return kStatusDgDecodeNoVideo;
    const std::uint8_t* frame = get_video_frame_(n);
    // No buffer: the slot keeps what it holds and the caller reports the frame.
    if (frame == nullptr) return kStatusDgDecodeNoVideo;
    std::memcpy(y, frame, luma_size_);
    std::memcpy(u, frame + luma_size_, chroma_size_);
    std::memcpy(v, frame + luma_size_ + chroma_size_, chroma_size_);
    return kStatusOk;
}

int DgDecodeSource::release() {
    // The video is not closed first: the library owns it and goes with it.
    video_ = nullptr;
    imported_ = false;
    int status = kStatusOk;
    if (loaded_ && !loader_.unload(library_)) status = kStatusDgDecodeUnload;
    loaded_ = false;
    library_ = nullptr;
    return status;
}

}  // namespace vomex

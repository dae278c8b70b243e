#include "input/avisynth_source.h"

namespace vomex {

int AvisynthSource::load() {
    library_ = loader_.load(library_name_.c_str());
    if (library_ == nullptr) return kStatusAvisynthNotFound;
    if (loader_.symbol(library_, "CreateScriptEnvironment") == nullptr) {
        return kStatusAvisynthNoEnvironment;
    }
    return kStatusOk;
}

int AvisynthSource::open(std::string_view path) {
    (void)path;
    if (library_ == nullptr) return kStatusAvisynthNotFound;
    return kStatusAvisynthUnsupported;
}

int AvisynthSource::get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    (void)n;
    (void)y;
    (void)u;
    (void)v;
    return kStatusAvisynthFrameError;  // no clip is ever open
}

int AvisynthSource::release() {
    int status = kStatusOk;
    if (library_ != nullptr && !loader_.unload(library_)) status = kStatusAvisynthUnload;
    library_ = nullptr;
    return status;
}

}  // namespace vomex

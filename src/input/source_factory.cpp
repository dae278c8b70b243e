#include "input/source_factory.h"

#include <cctype>

#include "input/d2v_source.h"
#include "input/media_file_source.h"
#include "input/y4m_source.h"

namespace vomex {

bool ends_with_no_case(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    const std::string_view tail = text.substr(text.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) != ending[i]) return false;
    }
    return true;
}

SourceKind source_kind_of(std::string_view path) {
    if (!path.empty() && path.back() == '\0') path.remove_suffix(1);
    if (path == kStdinName) return SourceKind::y4m;
    if (ends_with_no_case(path, ".avs")) return SourceKind::avs;
    if (ends_with_no_case(path, ".d2v")) return SourceKind::d2v;
    if (ends_with_no_case(path, ".y4m")) return SourceKind::y4m;
    return path.empty() ? SourceKind::none : SourceKind::media_file;
}

std::unique_ptr<FrameSource> make_frame_source(SourceKind kind, const ProviderLibraries& libraries,
                                               const LibraryLoader& loader) {
    switch (kind) {
        case SourceKind::avs:
            return std::make_unique<AvisynthSource>(libraries.avisynth, loader);
        case SourceKind::d2v:
            return std::make_unique<D2vSource>();
        case SourceKind::y4m:
            return std::make_unique<Y4mSource>();
        case SourceKind::media_file:
            return std::make_unique<MediaFileSource>();
        case SourceKind::none:
            break;
    }
    return nullptr;
}

int load_and_open(FrameSource& source, std::string_view path) {
    int status = source.load();
    if (status != kStatusOk) return status;
    status = source.open(path);
    if (status != kStatusOk) return status;
    return source.open_size_status(source.info().width, source.info().height);
}

}  // namespace vomex

// Choosing the provider from the input name and bringing it to the open state.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/avisynth_source.h"
#include "input/dynamic_library.h"
#include "input/frame_source.h"

namespace vomex {

// media_file: any other video file, read through FFmpeg's libraries.
enum class SourceKind { none, avs, d2v, y4m, media_file };

// Whether text ends with `ending` (given in lower case), ASCII case ignored:
// file extensions.
bool ends_with_no_case(std::string_view text, std::string_view ending);

// From the name's ending, compared without regard to case (a trailing NUL is
// ignored); "-" is YUV4MPEG2 on standard input; any other non-empty name is a
// media file.
SourceKind source_kind_of(std::string_view path);

struct ProviderLibraries {
    // Tried in order; the first that loads is used.
    std::vector<std::string> avisynth{kAvisynthLibraryNames.begin(), kAvisynthLibraryNames.end()};
};

// The adapter for kind, not yet loaded; nullptr for SourceKind::none.
std::unique_ptr<FrameSource> make_frame_source(
    SourceKind kind, const ProviderLibraries& libraries = {},
    const LibraryLoader& loader = system_library_loader());

// load, open and the picture-size checks (open_size_status), stopping at the
// first non-zero status.
int load_and_open(FrameSource& source, std::string_view path);

}  // namespace vomex

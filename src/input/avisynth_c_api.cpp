#include "input/avisynth_c_api.h"

namespace vomex::avs {
namespace {

template <class Function>
bool look_up(const LibraryLoader& loader, void* library, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(loader.symbol(library, name));
    return entry != nullptr;
}

}  // namespace

bool look_up_entry_points(const LibraryLoader& loader, void* library, EntryPoints& entries) {
    EntryPoints e;
    const bool found =
        look_up(loader, library, "avs_create_script_environment", e.create_script_environment) &&
        look_up(loader, library, "avs_delete_script_environment", e.delete_script_environment) &&
        look_up(loader, library, "avs_get_error", e.get_error) &&
        look_up(loader, library, "avs_invoke", e.invoke) &&
        look_up(loader, library, "avs_release_value", e.release_value) &&
        look_up(loader, library, "avs_take_clip", e.take_clip) &&
        look_up(loader, library, "avs_release_clip", e.release_clip) &&
        look_up(loader, library, "avs_get_video_info", e.get_video_info) &&
        look_up(loader, library, "avs_get_frame", e.get_frame) &&
        look_up(loader, library, "avs_release_video_frame", e.release_video_frame) &&
        look_up(loader, library, "avs_get_pitch_p", e.get_pitch_p) &&
        look_up(loader, library, "avs_get_row_size_p", e.get_row_size_p) &&
        look_up(loader, library, "avs_get_height_p", e.get_height_p) &&
        look_up(loader, library, "avs_get_read_ptr_p", e.get_read_ptr_p);
    entries = found ? e : EntryPoints{};
    return found;
}

}  // namespace vomex::avs

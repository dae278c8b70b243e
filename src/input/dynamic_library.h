// Loading a provider library at run time, behind an interface so that the
// adapters can be exercised without the real provider installed.
#pragma once

namespace vomex {

class LibraryLoader {
  public:
    virtual ~LibraryLoader() = default;
    // The library's handle, or nullptr when it cannot be found or loaded.
    virtual void* load(const char* name) const = 0;
    // The named entry point, or nullptr when the library has none.
    virtual void* symbol(void* library, const char* name) const = 0;
    // False when the library could not be unloaded.
    virtual bool unload(void* library) const = 0;
};

// dlopen / dlsym / dlclose with the normal library search.
const LibraryLoader& system_library_loader();

}  // namespace vomex

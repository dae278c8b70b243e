#include "input/dynamic_library.h"

#include <dlfcn.h>

namespace vomex {
namespace {

class SystemLibraryLoader final : public LibraryLoader {
  public:
    void* load(const char* name) const override { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }
    void* symbol(void* library, const char* name) const override { return ::dlsym(library, name); }
    bool unload(void* library) const override { return ::dlclose(library) == 0; }
};

}  // namespace

const LibraryLoader& system_library_loader() {
    static const SystemLibraryLoader loader;
    return loader;
}

}  // namespace vomex

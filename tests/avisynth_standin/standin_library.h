// The AviSynth stand-in held open by a test, so that its counts live on while
// the adapter under test loads and unloads the same library.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "standin_counts.h"

namespace vomex::standin {

class StandinLibrary {
  public:
    explicit StandinLibrary(const char* path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) {
            ADD_FAILURE() << "cannot load the stand-in: " << ::dlerror();
            return;
        }
        read_ = reinterpret_cast<CountsFunction>(::dlsym(handle_, kCountsEntry));
        if (read_ == nullptr) ADD_FAILURE() << "the stand-in has no " << kCountsEntry;
    }
    ~StandinLibrary() {
        if (handle_ != nullptr) ::dlclose(handle_);
    }
    StandinLibrary(const StandinLibrary&) = delete;
    StandinLibrary& operator=(const StandinLibrary&) = delete;

    Counts counts() const { return read_ != nullptr ? *read_() : Counts{}; }

    // Nothing held any more, and nothing released twice or unknown.
    void expect_all_released() const {
        const Counts c = counts();
        EXPECT_EQ(c.environments, 0);
        EXPECT_EQ(c.clip_references, 0);
        EXPECT_EQ(c.frames, 0);
        EXPECT_EQ(c.bad_releases, 0);
    }

  private:
    void* handle_ = nullptr;
    CountsFunction read_ = nullptr;
};

}  // namespace vomex::standin

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "input/avisynth_source.h"

namespace vomex {
namespace {

// A provider library in memory: which entry points it exports and whether
// unloading succeeds. Counts loads and unloads to check the lifecycle.
class FakeLoader final : public LibraryLoader {
  public:
    void* load(const char* name) const override {
        if (!present || expected_name != name) return nullptr;
        ++loads;
        return const_cast<FakeLoader*>(this);
    }
    void* symbol(void* library, const char* name) const override {
        if (library != this || !exports.count(name)) return nullptr;
        return reinterpret_cast<void*>(&any_export);
    }
    bool unload(void* library) const override {
        EXPECT_EQ(library, this);
        ++unloads;
        return unload_ok;
    }

    static void any_export() {}

    std::string expected_name;
    bool present = true;
    bool unload_ok = true;
    std::set<std::string> exports;
    mutable int loads = 0;
    mutable int unloads = 0;
};

TEST(Avisynth, LoadAndOpenStatuses) {
    AvisynthSource real("vomex-no-such-provider.so");
    EXPECT_EQ(real.open("a.avs"), kStatusAvisynthNotFound);  // not loaded
    EXPECT_EQ(real.load(), kStatusAvisynthNotFound);
    EXPECT_EQ(real.open("a.avs"), kStatusAvisynthNotFound);

    FakeLoader loader;
    loader.expected_name = "libavs.so";
    {
        AvisynthSource source("libavs.so", loader);
        EXPECT_EQ(source.load(), kStatusAvisynthNoEnvironment);
    }
    EXPECT_EQ(loader.unloads, 1);  // a library found without its export is still released

    loader.exports = {"CreateScriptEnvironment"};
    AvisynthSource source("libavs.so", loader);
    ASSERT_EQ(source.load(), kStatusOk);
    EXPECT_EQ(source.open("a.avs"), kStatusAvisynthUnsupported);
    EXPECT_EQ(source.reopen("a.avs"), kStatusAvisynthUnsupported);
    std::uint8_t plane[4] = {};
    EXPECT_EQ(source.get_frame(0, plane, plane, plane), kStatusAvisynthFrameError);
    loader.unload_ok = false;
    EXPECT_EQ(source.release(), kStatusAvisynthUnload);
}

}  // namespace
}  // namespace vomex

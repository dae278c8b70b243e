#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "input/dgdecode_source.h"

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
        const std::string entry = name;
        if (entry == "openMPEG2Source") return reinterpret_cast<void*>(&open_video);
        if (entry == "getFrame") return reinterpret_cast<void*>(&get_frame);
        if (entry == "closeVideo") return reinterpret_cast<void*>(&close_video);
        return reinterpret_cast<void*>(&close_video);  // any other export
    }
    bool unload(void* library) const override {
        EXPECT_EQ(library, this);
        ++unloads;
        return unload_ok;
    }

    // The fake decoder's state is per test, reached through these statics
    // because the entry points are plain functions.
    static inline std::array<std::int32_t, 6> record{};
    static inline bool has_video = true;
    static inline std::string opened_path;
    static inline std::vector<std::uint8_t> frame;
    static inline int requested = -1;
    static inline int closes = 0;

    static const std::int32_t* open_video(const char* path) {
        opened_path = path;
        return has_video ? record.data() : nullptr;
    }
    static const std::uint8_t* get_frame(int n) {
        requested = n;
        return frame.empty() ? nullptr : frame.data();
    }
    static void close_video() { ++closes; }

    std::string expected_name;
    bool present = true;
    bool unload_ok = true;
    std::set<std::string> exports;
    mutable int loads = 0;
    mutable int unloads = 0;
};

class DgDecode : public ::testing::Test {
  protected:
    void SetUp() override {
        loader.expected_name = "libdg.so";
        loader.exports = {"openMPEG2Source", "getFrame", "closeVideo"};
        // width, height, rate numerator, rate denominator, frame count, format word
        FakeLoader::record = {352, 288, 30000, 1001, 500, 7};
        FakeLoader::has_video = true;
        FakeLoader::frame.clear();
        FakeLoader::closes = 0;
    }
    FakeLoader loader;
};

TEST_F(DgDecode, AbsentLibraryGives128) {
    DgDecodeSource real("vomex-no-such-provider.so");
    EXPECT_EQ(real.load(), kStatusDgDecodeNotFound);
    EXPECT_EQ(real.open("x.d2v"), kStatusDgDecodeNotFound);

    loader.present = false;
    DgDecodeSource fake("libdg.so", loader);
    EXPECT_EQ(fake.load(), kStatusDgDecodeNotFound);
    EXPECT_EQ(fake.open("x.d2v"), kStatusDgDecodeNotFound);
}

TEST_F(DgDecode, OpenReportsTheRecordWords) {
    DgDecodeSource source("libdg.so", loader);
    ASSERT_EQ(source.load(), kStatusOk);
    ASSERT_EQ(source.open("Movie/VTS_01.D2V"), kStatusOk);
    EXPECT_EQ(FakeLoader::opened_path, "Movie/VTS_01.D2V");  // case kept
    const SourceInfo& info = source.info();
    EXPECT_EQ(info.width, 352);
    EXPECT_EQ(info.height, 288);
    EXPECT_EQ(info.source_frame_count, 500);
    EXPECT_EQ(info.frame_rate_num, 30000);
    EXPECT_EQ(info.frame_rate_den, 1001);
    EXPECT_EQ(info.format_word, 7);
    EXPECT_TRUE(info.frame_count_known);
}

TEST_F(DgDecode, MissingEntryPointGives130EvenIfNeverCalled) {
    for (const char* missing : {"openMPEG2Source", "getFrame", "closeVideo"}) {
        FakeLoader partial = loader;
        partial.exports.erase(missing);
        DgDecodeSource source("libdg.so", partial);
        ASSERT_EQ(source.load(), kStatusOk);
        EXPECT_EQ(source.open("a.d2v"), kStatusDgDecodeImport) << missing;
    }
}

TEST_F(DgDecode, NoVideoAndEmptyVideo) {
    FakeLoader::has_video = false;
    DgDecodeSource source("libdg.so", loader);
    ASSERT_EQ(source.load(), kStatusOk);
    EXPECT_EQ(source.open("a.d2v"), kStatusDgDecodeOpen);

    FakeLoader::has_video = true;
    // Each of width, height, rate numerator, denominator and frame count at 0
    // (and, as they would become huge copies, negative).
    for (int word = 0; word < 5; ++word) {
        for (const int bad : {0, -16}) {
            FakeLoader::record = {352, 288, 30000, 1001, 500, 7};
            FakeLoader::record[static_cast<std::size_t>(word)] = bad;
            EXPECT_EQ(source.open("a.d2v"), kStatusDgDecodeNoVideo) << word << " " << bad;
            std::uint8_t plane[4] = {};
            EXPECT_EQ(source.get_frame(0, plane, plane, plane), kStatusDgDecodeNoVideo);
        }
    }
    FakeLoader::record[5] = 0;  // the format word may be anything
    FakeLoader::record[4] = 500;
    FakeLoader::record[0] = 352;
    FakeLoader::record[1] = 288;
    FakeLoader::record[2] = 25;
    FakeLoader::record[3] = 1;
    EXPECT_EQ(source.open("a.d2v"), kStatusOk);
}

TEST_F(DgDecode, FrameIsSplitIntoThePlanes) {
    constexpr int kW = 32, kH = 16, kLuma = kW * kH, kChroma = kLuma / 4;
    FakeLoader::record = {kW, kH, 25, 1, 10, 0};
    FakeLoader::frame.resize(kLuma + 2 * kChroma);
    for (std::size_t i = 0; i < FakeLoader::frame.size(); ++i) {
        FakeLoader::frame[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    DgDecodeSource source("libdg.so", loader);
    ASSERT_EQ(source.load(), kStatusOk);
    ASSERT_EQ(source.open("a.d2v"), kStatusOk);
    // Guard bytes after every plane must survive.
    std::vector<std::uint8_t> y(kLuma + 1, 0xA5), u(kChroma + 1, 0xA5), v(kChroma + 1, 0xA5);
    ASSERT_EQ(source.get_frame(9, y.data(), u.data(), v.data()), kStatusOk);
    EXPECT_EQ(FakeLoader::requested, 9);
    const auto* f = FakeLoader::frame.data();
    EXPECT_EQ(0, std::memcmp(y.data(), f, kLuma));
    EXPECT_EQ(0, std::memcmp(u.data(), f + kLuma, kChroma));
    EXPECT_EQ(0, std::memcmp(v.data(), f + kLuma + kChroma, kChroma));
    EXPECT_EQ(y[kLuma], 0xA5);
    EXPECT_EQ(u[kChroma], 0xA5);
    EXPECT_EQ(v[kChroma], 0xA5);

    // No buffer from the decoder: the slot keeps what it holds.
    FakeLoader::frame.clear();
    std::fill(y.begin(), y.end(), 0x5A);
    EXPECT_NE(source.get_frame(3, y.data(), u.data(), v.data()), kStatusOk);
    EXPECT_EQ(y[0], 0x5A);
}

TEST_F(DgDecode, ReleaseUnloadsOnceWithoutClosingTheVideo) {
    {
        DgDecodeSource source("libdg.so", loader);
        ASSERT_EQ(source.load(), kStatusOk);
        ASSERT_EQ(source.open("a.d2v"), kStatusOk);
        EXPECT_EQ(source.release(), kStatusOk);
        EXPECT_EQ(source.release(), kStatusOk);  // nothing left to unload
    }
    EXPECT_EQ(loader.loads, 1);
    EXPECT_EQ(loader.unloads, 1);
    EXPECT_EQ(FakeLoader::closes, 0);

    loader.unload_ok = false;
    DgDecodeSource failing("libdg.so", loader);
    ASSERT_EQ(failing.load(), kStatusOk);
    EXPECT_EQ(failing.release(), kStatusDgDecodeUnload);
}

}  // namespace
}  // namespace vomex

#include "input/source_factory.h"

#include <gtest/gtest.h>

#include <string>

#include "clip_generator.h"
#include "input/y4m_source.h"

namespace vomex {
namespace {

TEST(SourceKind, FromTheNameEndingWithoutRegardToCase) {
    struct Case {
        std::string path;
        SourceKind kind;
    };
    const Case cases[] = {
        {"movie.avs", SourceKind::avs},
        {"Movie.AVS", SourceKind::avs},
        {"dir.d2v/x.D2v", SourceKind::d2v},
        {"clip.y4m", SourceKind::y4m},
        {"CLIP.Y4M", SourceKind::y4m},
        {"-", SourceKind::y4m},
        {std::string("a.avs\0", 6), SourceKind::avs},
        {"movie.avi", SourceKind::none},
        {"avs", SourceKind::none},
        {"", SourceKind::none},
        {"movie.avs.txt", SourceKind::none},
        {"--", SourceKind::none},
    };
    for (const Case& c : cases) EXPECT_EQ(source_kind_of(c.path), c.kind) << c.path;
}

TEST(SourceFactory, MakesTheAdapterOfTheKind) {
    EXPECT_EQ(make_frame_source(SourceKind::none), nullptr);
    const ProviderLibraries missing{{"vomex-no-such-avs.so"}, "vomex-no-such-dg.so"};
    auto avs = make_frame_source(SourceKind::avs, missing);
    ASSERT_NE(avs, nullptr);
    EXPECT_EQ(load_and_open(*avs, "a.avs"), kStatusAvisynthNotFound);
    auto d2v = make_frame_source(SourceKind::d2v, missing);
    ASSERT_NE(d2v, nullptr);
    EXPECT_EQ(load_and_open(*d2v, "a.d2v"), kStatusDgDecodeNotFound);
    auto y4m = make_frame_source(SourceKind::y4m);
    ASSERT_NE(y4m, nullptr);
    EXPECT_NE(dynamic_cast<Y4mSource*>(y4m.get()), nullptr);
}

TEST(SourceFactory, LoadAndOpenAppliesThePictureSizeChecks) {
    char dir[] = "/tmp/vomex_factory_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/clip.y4m";
    clipgen::ClipSpec clip_spec;
    clip_spec.width = 176;
    clip_spec.height = 144;
    clip_spec.frames = 2;
    clip_spec.pattern = clipgen::Pattern::flat;
    ASSERT_TRUE(clipgen::write_y4m(path, clip_spec));
    auto source = make_frame_source(source_kind_of(path));
    EXPECT_EQ(load_and_open(*source, path), kStatusOk);
    EXPECT_EQ(source->info().source_frame_count, 2);
    std::remove(path.c_str());
    ::rmdir(dir);
}

}  // namespace
}  // namespace vomex

#include "input/source_factory.h"

#include <gtest/gtest.h>

#include <string>

#include "clip_generator.h"
#include "input/d2v_source.h"
#include "input/media_file_source.h"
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
        {"movie.avi", SourceKind::media_file},
        {"avs", SourceKind::media_file},
        {"", SourceKind::none},
        {"movie.avs.txt", SourceKind::media_file},
        {"--", SourceKind::media_file},
    };
    for (const Case& c : cases) EXPECT_EQ(source_kind_of(c.path), c.kind) << c.path;
}

TEST(SourceFactory, MakesTheAdapterOfTheKind) {
    EXPECT_EQ(make_frame_source(SourceKind::none), nullptr);
    const ProviderLibraries missing{{"vomex-no-such-avs.so"}};
    auto avs = make_frame_source(SourceKind::avs, missing);
    ASSERT_NE(avs, nullptr);
    EXPECT_EQ(load_and_open(*avs, "a.avs"), kStatusAvisynthNotFound);
    auto d2v = make_frame_source(SourceKind::d2v, missing);
    EXPECT_NE(dynamic_cast<D2vSource*>(d2v.get()), nullptr);
    EXPECT_EQ(load_and_open(*d2v, "/nonexistent/a.d2v"), kStatusD2vCantOpen);
    auto y4m = make_frame_source(SourceKind::y4m);
    EXPECT_NE(dynamic_cast<Y4mSource*>(y4m.get()), nullptr);
    auto media = make_frame_source(SourceKind::media_file);
    EXPECT_NE(dynamic_cast<MediaFileSource*>(media.get()), nullptr);
    EXPECT_EQ(load_and_open(*media, "/nonexistent/a.mkv"), kStatusMediaCantOpen);
}

TEST(SourceFactory, LoadAndOpenAppliesThePictureSizeChecks) {
    char dir[] = "/tmp/vomex_factory_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/clip.y4m";
    clipgen::ClipRecipe clip_recipe;
    clip_recipe.width = 176;
    clip_recipe.height = 144;
    clip_recipe.frames = 2;
    clip_recipe.pattern = clipgen::Pattern::flat;
    ASSERT_TRUE(clipgen::write_y4m(path, clip_recipe));
    auto source = make_frame_source(source_kind_of(path));
    EXPECT_EQ(load_and_open(*source, path), kStatusOk);
    EXPECT_EQ(source->info().source_frame_count, 2);
    std::remove(path.c_str());
    ::rmdir(dir);
}

}  // namespace
}  // namespace vomex

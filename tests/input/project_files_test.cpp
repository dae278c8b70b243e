#include "input/project_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vomex {
namespace {

TEST(ProjectFiles, BaseNameOfAnyMachinesPath) {
    EXPECT_EQ(listed_base_name("D:\\DVD\\VIDEO_TS\\VTS_01_1.VOB"), "VTS_01_1.VOB");
    EXPECT_EQ(listed_base_name("C:VTS_01_1.VOB"), "VTS_01_1.VOB");
    EXPECT_EQ(listed_base_name("/media/dvd/VTS_01_1.VOB"), "VTS_01_1.VOB");
    EXPECT_EQ(listed_base_name("movie.m2v"), "movie.m2v");
    EXPECT_EQ(listed_base_name("D:\\DVD\\"), "");
}

TEST(ProjectFiles, FoundAsWrittenElseBesideTheProject) {
    char name[] = "/tmp/vomex_project_files_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path dir = name;
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::create_directories(dir / "elsewhere");
    for (const char* file : {"sub/a.vob", "elsewhere/a.vob", "elsewhere/b.vob", "sub/c.vob"}) {
        std::ofstream(dir / file) << "x";
    }
    const std::string project = (dir / "sub" / "p.d2v").string();
    struct Case {
        std::string listed;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        // An absolute name that exists is taken as written.
        {(dir / "elsewhere/a.vob").string(), (dir / "elsewhere/a.vob").string()},
        // One that does not, from another machine, is looked up beside the project.
        {"D:\\DVD\\VIDEO_TS\\A.VOB", std::nullopt},
        {"D:\\DVD\\VIDEO_TS\\c.vob", (dir / "sub/c.vob").string()},
        {"/mnt/old/c.vob", (dir / "sub/c.vob").string()},
        // A relative name is taken from the project's folder first.
        {"a.vob", (dir / "sub/a.vob").string()},
        {"../elsewhere/b.vob", (dir / "sub/../elsewhere/b.vob").string()},
        // A folder is not a file.
        {"..", std::nullopt},
        {"D:\\sub", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(locate_project_file(project, c.listed), c.found) << c.listed;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vomex

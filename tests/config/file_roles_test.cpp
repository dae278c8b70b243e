// Whether two names lead to one file, for the names the command line cannot
// easily reach: files not there yet, links to nothing, folders through
// links, devices.
#include "config/file_roles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/setup_status.h"
#include "temp_dir.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;

// The names are compared by where they lead, not by their text. Only old.m2v exists as a file;
// new.m2v, other.m2v and target.log are not created, so those names have to be resolved through
// their folders.
TEST(FileRoles, NamesThatLeadToOneFile) {
    testing_support::TempDir dir;
    dir.write("old.m2v", "stream");
    fs::create_directory(dir.path("sub"));
    // A relative link target is resolved from the folder that holds the link, so "sub" means the
    // folder next to "via".
    fs::create_directory_symlink("sub", dir.path("via"));
    fs::create_symlink("target.log", dir.path("dangling.log"));
    fs::create_symlink("old.m2v", dir.path("link.m2v"));
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {dir.path("new.m2v"), dir.path("./new.m2v"), true},
        {dir.path("sub/new.m2v"), dir.path("via/new.m2v"), true},
        {dir.path("sub/../new.m2v"), dir.path("new.m2v"), true},
        {dir.path("dangling.log"), dir.path("target.log"), true},  // opening it creates the target
        {dir.path("link.m2v"), dir.path("old.m2v"), true},
        {dir.path("new.m2v"), dir.path("other.m2v"), false},
        {dir.path("new.m2v"), dir.path("sub/new.m2v"), false},
        {dir.path("old.m2v"), dir.path("sub/old.m2v"), false},  // one there, one not
        {"/dev/null", "/dev/null", false},                      // holds nothing to lose
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " and " + c.b);
        EXPECT_EQ(same_file(identify_file(c.a), identify_file(c.b)), c.same);
        // The answer must not depend on which name comes first, which matters most where one file
        // exists and the other does not.
        EXPECT_EQ(same_file(identify_file(c.b), identify_file(c.a)), c.same);
    }
}

TEST(FileRoles, TheFirstClashNamesTheRefusedFileAndTheOther) {
    testing_support::TempDir dir;
    const std::string input = dir.write("in.y4m", "YUV4MPEG2");
    JobFiles files;
    files.add_read(FileRole::input, input);
    files.add_read(FileRole::chapter, dir.path("missing.txt"));  // not there: nothing to protect
    files.add_written(FileRole::output, dir.path("missing.txt"));
    files.add_written(FileRole::log, dir.path("run.log"));
    // The output shares its name with the chapter file, yet this is no clash, because the chapter
    // file did not exist when it was added.
    EXPECT_FALSE(files.first_clash());

    files.add_written(FileRole::preview, dir.path("./run.log"));
    std::optional<FileClash> clash = files.first_clash();
    ASSERT_TRUE(clash);
    // The status belongs to the file added later, here the preview, and the detail names the
    // earlier one as the file it collides with.
    EXPECT_EQ(clash_status(*clash), kStatusBadPreviewFile);
    EXPECT_EQ(clash_detail(*clash),
              ": " + dir.path("./run.log") + " is the log file (" + dir.path("run.log") + ")");

    JobFiles log_over_input;
    log_over_input.add_read(FileRole::input, input);
    log_over_input.add_written(FileRole::output, dir.path("out.m2v"));
    log_over_input.add_written(FileRole::log, input);
    clash = log_over_input.first_clash();
    ASSERT_TRUE(clash);
    EXPECT_EQ(clash_status(*clash), kStatusLogClash);
    // Both roles were given the same text, so the path is not repeated in brackets as it was for
    // the two spellings of run.log.
    EXPECT_EQ(clash_detail(*clash), ": " + input + " is the input file");
}

}  // namespace
}  // namespace vomex

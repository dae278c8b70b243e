// Which names ask for a program stream: .mpg and .vob in any case, and no
// other name.
#include "config/output_kind.h"

#include <gtest/gtest.h>

namespace vomex {
namespace {

TEST(OutputKind, MpgAndVobNamesAskForAProgramStream) {
    struct Case {
        const char* name;
        bool program_stream;
    };
    for (const Case& c :
         {Case{"movie.mpg", true}, Case{"MOVIE.MPG", true}, Case{"a/b.VoB", true},
          Case{"movie.m2v", false}, Case{"movie.mpeg", false}, Case{"mpg", false},
          Case{"movie.mpg.m2v", false}, Case{"/dev/stdout", false}, Case{"", false}}) {
        EXPECT_EQ(names_program_stream(c.name), c.program_stream) << c.name;
    }
}

}  // namespace
}  // namespace vomex

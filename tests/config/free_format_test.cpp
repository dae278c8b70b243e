#include "config/free_format.h"

#include <gtest/gtest.h>

namespace vomex {
namespace {

TEST(ReadFreeInteger, FirstItemOnly) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"6000", 6000},
        {"  6000", 6000},
        {"\t-12", -12},
        {"+7", 7},
        {"6000 abc", 6000},
        {"6000,x", 6000},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"6000k", std::nullopt},
        {"1e3", std::nullopt},
        {"12.5", std::nullopt},
        {"-", std::nullopt},
        {"+ 5", std::nullopt},
        {",5", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_free_integer(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace vomex

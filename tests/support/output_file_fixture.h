// A staged output file in a temporary folder and a GOP buffer, for the tests
// of the output file and of the stream's end. Header-only.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/bit_writer.h"
#include "io/output_file.h"

namespace vomex::testing {

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An output file in a new temporary folder, with a GOP buffer to fill it.
class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name =
            (std::filesystem::temp_directory_path() / "vomex_output_XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        dir_ = name;
        ASSERT_FALSE(create_output_file(file_, path()));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path() const { return (dir_ / "out.m2v").string(); }
    // What the stream holds so far, read through its descriptor: the staged
    // file has no name until the commit.
    std::vector<std::uint8_t> written() const {
        return file_bytes("/proc/self/fd/" + std::to_string(file_.file.get()));
    }

    // Puts `count` bytes of a pattern into the GOP buffer and returns them.
    std::vector<std::uint8_t> put_gop(std::size_t count, std::uint8_t seed) {
        std::vector<std::uint8_t> bytes(count);
        for (std::size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
            put_bits(buffer_, bytes[i], 8);
        }
        return bytes;
    }

    std::filesystem::path dir_;
    GopBuffer buffer_;
    OutputFile file_;
};

}  // namespace vomex::testing

#include "coding/stream_end.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/output_file_fixture.h"

namespace vomex {
namespace {

using testing::file_bytes;
using testing::OutputFileTest;

// A GOP of whole blocks is already in the file after the flush; ending the
// stream adds only the optional sequence end code.
class WholeBlockGop : public OutputFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WholeBlockGop, FinishAddsOnlyTheSequenceEndCode) {
    const bool write_sequence_end = GetParam();
    auto expected = put_gop(2 * 4096, 3);
    flush_gop_buffer(buffer_, file_);
    finish_output(buffer_, file_, write_sequence_end);
    commit_output_file(file_);
    if (write_sequence_end) expected.insert(expected.end(), {0x00, 0x00, 0x01, 0xB7});
    EXPECT_EQ(file_bytes(path()), expected);
}

INSTANTIATE_TEST_SUITE_P(SequenceEnd, WholeBlockGop, ::testing::Bool());

TEST_F(OutputFileTest, SequenceEndFollowsAPartialByteAligned) {
    put_bits(buffer_, 0x5, 3);  // 101
    flush_gop_buffer(buffer_, file_);
    put_bits(buffer_, 0x1, 1);  // a stray bit left before the end code is aligned away
    finish_output(buffer_, file_, true);
    EXPECT_EQ(written(), (std::vector<std::uint8_t>{0xA0, 0x80, 0x00, 0x00, 0x01, 0xB7}));
}

}  // namespace
}  // namespace vomex

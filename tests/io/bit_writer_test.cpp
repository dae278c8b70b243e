/*
 * Checks the in-memory bit writer behind GopBuffer. Bits are gathered from the highest position
 * down, complete bytes move to the byte array, and the remainder of fewer than eight stays pending
 * in the accumulator. The tests watch the counters along with the stored bytes, compare random
 * codes with a bit-by-bit reference, and cover reset, growth and the byte limit.
 */
#include "io/bit_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vomex {
namespace {

// Copies the stored bytes only; bits still pending in the accumulator are not included.
std::vector<std::uint8_t> stored(const GopBuffer& buffer) {
    const auto bytes = stored_bytes(buffer);
    return {bytes.begin(), bytes.end()};
}

// Replaces the 16,000,000 bytes by a real allocation of `size`, so that an
// overrun would be caught by the address sanitizer.
void shrink_to(GopBuffer& buffer, std::int32_t size) {
    // The old contents are dropped and the counters are left alone, so call this only on a buffer
    // that has had nothing written.
    buffer.bytes = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
    buffer.capacity = size;
}

TEST(GopBuffer, StartsEmptyWithFullCapacity) {
    GopBuffer buffer;
    EXPECT_EQ(buffer.capacity, 16'000'000);
    // free_bits counts down from 32, so 32 means that no bits are pending.
    EXPECT_EQ(buffer.free_bits, 32);
    EXPECT_EQ(buffer.gop_byte_count, 0);
    EXPECT_EQ(buffer.gop_bits_total, 0);
}

TEST(PutBits, ZeroBitsChangeNothing) {
    GopBuffer buffer;
    put_bits(buffer, 0x5, 3);
    const auto accumulator = buffer.accumulator;
    // The value is all ones, so any bit that slipped through would change the accumulator.
    put_bits(buffer, -1, 0);
    EXPECT_EQ(buffer.accumulator, accumulator);
    EXPECT_EQ(buffer.free_bits, 29);
    EXPECT_EQ(buffer.gop_bits_total, 3);
    EXPECT_EQ(buffer.gop_byte_count, 0);
}

TEST(PutBits, AlignOnAlignedBufferWritesNothing) {
    GopBuffer buffer;
    align_to_byte(buffer);
    EXPECT_EQ(buffer.gop_bits_total, 0);
    put_bits(buffer, 0xAB, 8);
    align_to_byte(buffer);
    EXPECT_EQ(buffer.gop_bits_total, 8);
    EXPECT_EQ(buffer.gop_byte_count, 1);
    EXPECT_EQ(buffer.free_bits, 32);
}

TEST(PutBits, StartCodeAfterAlignIsFourBytes) {
    GopBuffer buffer;
    put_bits(buffer, 0x3, 2);  // pending bits 11
    align_to_byte(buffer);
    put_bits(buffer, 0x1B3, 32);
    EXPECT_EQ(stored(buffer), (std::vector<std::uint8_t>{0xC0, 0x00, 0x00, 0x01, 0xB3}));
    EXPECT_EQ(buffer.gop_bits_total, 40);  // the six stuffing bits count
    EXPECT_EQ(buffer.free_bits, 32);
}

TEST(PutBits, HighBitsOfValueAreIgnored) {
    GopBuffer buffer;
    put_bits(buffer, -1, 4);           // 1111
    put_bits(buffer, 0x7FFFFFF0, 4);   // 0000
    put_bits(buffer, 0x12345678, 16);  // 0x5678
    EXPECT_EQ(stored(buffer), (std::vector<std::uint8_t>{0xF0, 0x56, 0x78}));
}

// Codes of mixed lengths against a bit-by-bit reference.
TEST(PutBits, MatchesBitByBitReference) {
    GopBuffer buffer;
    std::vector<bool> expected;
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i) {
        state = state * 1103515245u + 12345u;
        const int n = static_cast<int>((state >> 8) % 26);  // 0 ... 25
        const auto value = static_cast<std::int32_t>(state * 2654435761u);
        put_bits(buffer, value, n);
        // The reference takes the lowest n bits, highest first, which is the order the writer must
        // store them in.
        for (int b = n - 1; b >= 0; --b) expected.push_back(((value >> b) & 1) != 0);
    }
    ASSERT_EQ(buffer.gop_bits_total, static_cast<std::int32_t>(expected.size()));
    // Bytes are stored as soon as they are complete. After 43 bits, for example, there would be 5
    // bytes stored, 3 bits pending and free_bits at 29.
    ASSERT_EQ(buffer.gop_byte_count, static_cast<std::int32_t>(expected.size() / 8));
    ASSERT_EQ(32 - buffer.free_bits, static_cast<std::int32_t>(expected.size() % 8));
    for (std::size_t i = 0; i < expected.size() / 8 * 8; ++i) {
        const bool bit = ((buffer.bytes[i / 8] >> (7 - i % 8)) & 1) != 0;
        ASSERT_EQ(bit, expected[i]) << "bit " << i;
    }
}

TEST(ResetGopBuffer, EmptiesCountersAndPendingBits) {
    GopBuffer buffer;
    // Nine ones leave one byte stored and one bit pending, so the reset has both to clear. If the
    // pending bit survived, the 0x01 written next would come out as 0x80.
    put_bits(buffer, 0x1FF, 9);
    reset_gop_buffer(buffer);
    EXPECT_EQ(buffer.free_bits, 32);
    EXPECT_EQ(buffer.gop_byte_count, 0);
    EXPECT_EQ(buffer.gop_bits_total, 0);
    put_bits(buffer, 0x01, 8);
    EXPECT_EQ(stored(buffer), (std::vector<std::uint8_t>{0x01}));  // nothing of the old bits
}

TEST(GrowGopBuffer, FullBufferGrowsInsteadOfOverrunning) {
    GopBuffer buffer;
    shrink_to(buffer, 4);  // a small buffer stands in for a full 16,000,000 bytes
    // The first word fills the buffer and the later ones force it to grow. The differing last
    // bytes 4, 5 and 6 show that earlier contents survive the move.
    for (int i = 0; i < 3; ++i) put_bits(buffer, 0x01020304 + i, 32);
    EXPECT_GE(buffer.capacity, 12);
    EXPECT_EQ(buffer.gop_byte_count, 12);
    EXPECT_EQ(stored(buffer), (std::vector<std::uint8_t>{1, 2, 3, 4, 1, 2, 3, 5, 1, 2, 3, 6}));
}

TEST(GrowGopBuffer, StopsWithAnErrorAtTheCap) {
    GopBuffer buffer;
    shrink_to(buffer, 4);
    buffer.byte_limit = 6;
    put_bits(buffer, 0x01020304, 32);
    put_bits(buffer, 0x0506, 16);  // grows to the limit, not to 8
    EXPECT_EQ(buffer.capacity, 6);
    // All six bytes are in use and the limit forbids more, so the next byte must throw and leave
    // both capacity and count unchanged.
    EXPECT_THROW(put_bits(buffer, 0xFF, 8), EncodeError);
    EXPECT_EQ(buffer.capacity, 6);
    EXPECT_EQ(buffer.gop_byte_count, 6);
}

}  // namespace
}  // namespace vomex

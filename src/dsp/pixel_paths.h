// The code paths of the pixel, SAD and variance kernels, one table per path.
//
// The public entry points in pixel_kernels.h pick a table by kernel_level();
// tests and benchmarks call the tables directly to compare and time the paths.
#pragma once

#include <cstdint>
#include <span>

namespace vomex {

struct PixelKernels {
    using FetchBytes = void (*)(const std::uint8_t* plane, std::uint8_t* block, int x, int y,
                                int pitch);
    using FetchWords = void (*)(const std::int16_t* plane, std::int16_t* block, int x, int y,
                                int pitch);
    using StoreBytes = void (*)(std::uint8_t* plane, const std::uint8_t* block, int x, int y,
                                int pitch);
    using BytesToBytes = void (*)(const std::uint8_t* src, std::uint8_t* dst, int n);
    using ByteConstant = void (*)(std::uint8_t* buf, std::uint8_t v, int n);
    using WordConstant = void (*)(std::int16_t* buf, std::int16_t v, int n);
    using WordsWithWords = void (*)(std::int16_t* a, const std::int16_t* b, int n);
    using WordsInPlace = void (*)(std::int16_t* buf, int n);
    using BytesToWords = void (*)(const std::uint8_t* src, std::int16_t* dst, int n);
    using WordsToBytes = void (*)(const std::int16_t* src, std::uint8_t* dst, int n);
    using AverageBytes = void (*)(std::uint8_t* a, const std::uint8_t* b);
    using SadFixed = void (*)(const std::uint8_t* a, const std::uint8_t* b, std::int32_t& out);
    using SadLength = void (*)(const std::uint8_t* a, const std::uint8_t* b, int n,
                               std::int32_t& out);
    using SadAt = void (*)(const std::uint8_t* plane, int x, int y, int pitch,
                           const std::uint8_t* block, std::int32_t& out);
    using Variance = void (*)(const std::uint8_t* block, std::int32_t& out);

    const char* name;

    FetchBytes fetch_block_8x8;
    FetchBytes fetch_block_16x16;
    FetchBytes fetch_block_16x16_any;
    FetchWords fetch_words_8x8;
    StoreBytes store_block_8x8;
    StoreBytes store_block_16x16;

    BytesToBytes copy_bytes;
    ByteConstant add_byte_constant;
    ByteConstant subtract_byte_constant;
    WordConstant add_word_constant;
    WordsWithWords add_words;
    WordsWithWords subtract_words;
    WordsInPlace shift_words_right_2;
    BytesToWords widen_bytes_to_words;
    WordsToBytes pack_words_to_bytes;
    WordConstant fill_words;
    AverageBytes average_bytes_64;
    AverageBytes average_bytes_256;

    SadFixed sad_block_8x8;
    SadLength sad_buffer;
    SadAt sad_at;
    Variance block_variance;
};

// The portable reference; it also serves level 1 (the 64-bit path).
const PixelKernels& portable_pixel_kernels();

// Level rule: 3 takes the SSE3 variants, 2 the 128-bit SSE2 path, 1 the 64-bit
// path, any other value the 128-bit path. Off x86-64 every level is portable.
const PixelKernels& pixel_kernels_for_level(int level);

// Every path this processor can run, the portable reference first.
std::span<const PixelKernels* const> available_pixel_kernels();

}  // namespace vomex

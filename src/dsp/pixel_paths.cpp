/*
 * Ties the pixel kernels of each code path into a constant table of function pointers and hands
 * the tables out, either one by level or as a list of those the processor can run. The portable
 * table exists on every platform, the SSE2 and SSE3 ones only on x86-64. Choosing by level does
 * not check the processor, so that is the caller's duty; the list does check. The tables are
 * constants with static storage, so returned references and spans stay valid for the whole run.
 */
#include "dsp/pixel_paths.h"

#include <array>

#include "dsp/cpu_level.h"
#include "dsp/pixel_path_functions.h"

namespace vomex {
namespace {

namespace p = pixel_portable;

// Entries are matched to the struct's fields by position, and several neighbours share a type, so
// a swapped pair would still compile. The 16x16 fetch appears twice because it also fills
// fetch_block_16x16_any.
constexpr PixelKernels kPortable{
    "portable",
    p::fetch_block_8x8,
    p::fetch_block_16x16,
    p::fetch_block_16x16,
    p::fetch_words_8x8,
    p::store_block_8x8,
    p::store_block_16x16,
    p::copy_bytes,
    p::add_byte_constant,
    p::subtract_byte_constant,
    p::add_word_constant,
    p::add_words,
    p::subtract_words,
    p::shift_words_right_2,
    p::widen_bytes_to_words,
    p::pack_words_to_bytes,
    p::fill_words,
    p::average_bytes_64,
    p::average_bytes_256,
    p::sad_block_8x8,
    p::sad_buffer,
    p::sad_at,
    p::block_variance,
};

#if defined(__x86_64__)

namespace s2 = pixel_sse2;
namespace s3 = pixel_sse3;

constexpr PixelKernels kSse2{
    "sse2",
    s2::fetch_block_8x8,
    s2::fetch_block_16x16,
    s2::fetch_block_16x16,
    s2::fetch_words_8x8,
    s2::store_block_8x8,
    s2::store_block_16x16,
    s2::copy_bytes,
    s2::add_byte_constant,
    s2::subtract_byte_constant,
    s2::add_word_constant,
    s2::add_words,
    s2::subtract_words,
    s2::shift_words_right_2,
    s2::widen_bytes_to_words,
    s2::pack_words_to_bytes,
    s2::fill_words,
    s2::average_bytes_64,
    s2::average_bytes_256,
    s2::sad_block_8x8,
    s2::sad_buffer,
    s2::sad_at,
    s2::block_variance,
};

// Only fetch_block_16x16_any and sad_at differ from the SSE2 table.
constexpr PixelKernels kSse3{
    "sse3",
    s2::fetch_block_8x8,
    s2::fetch_block_16x16,
    s3::fetch_block_16x16_any,
    s2::fetch_words_8x8,
    s2::store_block_8x8,
    s2::store_block_16x16,
    s2::copy_bytes,
    s2::add_byte_constant,
    s2::subtract_byte_constant,
    s2::add_word_constant,
    s2::add_words,
    s2::subtract_words,
    s2::shift_words_right_2,
    s2::widen_bytes_to_words,
    s2::pack_words_to_bytes,
    s2::fill_words,
    s2::average_bytes_64,
    s2::average_bytes_256,
    s2::sad_block_8x8,
    s2::sad_buffer,
    s3::sad_at,
    s2::block_variance,
};

// Ordered by rising requirement, because available_pixel_kernels() cuts the list from the end.
constexpr std::array<const PixelKernels*, 3> kAllPaths{&kPortable, &kSse2, &kSse3};

#else

constexpr std::array<const PixelKernels*, 1> kAllPaths{&kPortable};

#endif

}  // namespace

const PixelKernels& portable_pixel_kernels() {
    return kPortable;
}

const PixelKernels& pixel_kernels_for_level(int level) {
#if defined(__x86_64__)
    if (level == kCpuLevelSse3) return kSse3;
    if (level == kCpuLevelSse2) return kSse2;
    if (level == kCpuLevelMmx) return kPortable;
    return kSse2;
#else
    (void)level;
    return kPortable;
#endif
}

std::span<const PixelKernels* const> available_pixel_kernels() {
#if defined(__x86_64__)
    // SSE2 is part of x86-64; the SSE3 variants need the processor's flag.
    const std::size_t count = supported_cpu_level() >= kCpuLevelSse3 ? 3 : 2;
    return std::span<const PixelKernels* const>(kAllPaths).first(count);
#else
    return kAllPaths;
#endif
}

}  // namespace vomex

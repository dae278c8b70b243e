// SSE3 variants of the two kernels that read 16 unaligned picture bytes per
// row: lddqu avoids the split-load penalty when a row crosses a cache line.
#if defined(__x86_64__)

#include <pmmintrin.h>

#include <cstddef>

#include "dsp/kernel_init.h"

// Enables SSE3 for single functions, so they build without a global flag; the marked functions may
// run only on a processor that has it.
#define VOMEX_SSE3 __attribute__((target("sse3")))

namespace vomex {
namespace {

VOMEX_SSE3 __m128i load_unaligned(const std::uint8_t* p) {
    return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p));
}

VOMEX_SSE3 __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VOMEX_SSE3 void fetch_block_16x16_any(const std::uint8_t* plane, std::uint8_t* block, int x, int y,
                                      int pitch) {
    // y is widened before multiplying by pitch, so large offsets do not overflow int.
    const std::uint8_t* top = plane + static_cast<std::ptrdiff_t>(y) * pitch + x;
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 16 * j),
                         load_unaligned(top + static_cast<std::ptrdiff_t>(j) * pitch));
    }
}

VOMEX_SSE3 void sad_at(const std::uint8_t* plane, int x, int y, int pitch,
                       const std::uint8_t* block, std::int32_t& out) {
    const std::uint8_t* top = plane + static_cast<std::ptrdiff_t>(y) * pitch + x;
    // Two running sums, s0 for even rows and s1 for odd ones, so consecutive additions do not wait
    // on each other.
    __m128i s0 = _mm_setzero_si128();
    __m128i s1 = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int j = 0; j < 16; j += 4) {
        const std::uint8_t* row = top + static_cast<std::ptrdiff_t>(j) * pitch;
        // Non-temporal hint: the reference rows of a candidate are read once.
        _mm_prefetch(reinterpret_cast<const char*>(row + 64), _MM_HINT_NTA);
        // _mm_sad_epu8 returns two sums, one for each 8-byte half, in separate 64-bit lanes; these
        // stay apart until the end.
        s0 = _mm_add_epi64(s0, _mm_sad_epu8(load_unaligned(row), load(block + 16 * j)));
        s1 =
            _mm_add_epi64(s1, _mm_sad_epu8(load_unaligned(row + pitch), load(block + 16 * j + 16)));
        s0 = _mm_add_epi64(
            s0, _mm_sad_epu8(load_unaligned(row + 2 * pitch), load(block + 16 * j + 32)));
        s1 = _mm_add_epi64(
            s1, _mm_sad_epu8(load_unaligned(row + 3 * pitch), load(block + 16 * j + 48)));
    }
    const __m128i sums = _mm_add_epi64(s0, s1);
    // Adds the low and high lanes. The largest total, 256 * 255 = 65280, fits easily in 32 bits;
    // out is overwritten, not added to.
    out = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

}  // namespace

void init_pixel_sse3(DspKernels& k) {
    // Sets just these two entries; the others in k keep their values.
    k.fetch_block_16x16_any = fetch_block_16x16_any;
    k.sad_at = sad_at;
}

}  // namespace vomex

#undef VOMEX_SSE3

#endif

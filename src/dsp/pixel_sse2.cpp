// 128-bit path of the transfers and the element-wise arithmetic.
//
// Loads and stores are unaligned throughout: on current processors they cost
// the same as aligned ones on aligned data, and they make the aligned and
// unaligned twins of each kernel one function. Lengths that are not a multiple
// of the vector width finish element by element, exactly as the reference.
#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstddef>

#include "dsp/kernel_init.h"

namespace vomex {
namespace {

__m128i load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
void store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

std::ptrdiff_t offset(int x, int y, int pitch) {
    return static_cast<std::ptrdiff_t>(y) * pitch + x;
}

// Applies op to every 16-byte vector of buf (or of a and b), then tail() to the
// remaining elements. Words: 8 per vector.
template <typename T, typename VecOp, typename TailOp>
void for_each_vector(T* buf, int n, VecOp vec_op, TailOp tail_op) {
    // 16 elements for bytes, 8 for words; all index steps below count elements, not bytes.
    constexpr int per_vector = 16 / sizeof(T);
    int i = 0;
    // Four vectors per pass, then single vectors, then elements. For 100 bytes: one pass covers 0
    // ... 63, two single vectors 64 ... 95, and tail_op the last 4. Zero or negative n runs none
    // of the loops.
    for (; i + 4 * per_vector <= n; i += 4 * per_vector) {
        // vec_op receives the element index as well, so that kernels with a second buffer can load
        // it at the same position.
        store(buf + i, vec_op(load(buf + i), i));
        store(buf + i + per_vector, vec_op(load(buf + i + per_vector), i + per_vector));
        store(buf + i + 2 * per_vector, vec_op(load(buf + i + 2 * per_vector), i + 2 * per_vector));
        store(buf + i + 3 * per_vector, vec_op(load(buf + i + 3 * per_vector), i + 3 * per_vector));
    }
    for (; i + per_vector <= n; i += per_vector) store(buf + i, vec_op(load(buf + i), i));
    // tail_op gets only the index and must do its own read and write; vec_op just returns the new
    // vector.
    for (; i < n; ++i) tail_op(i);
}

// Eight 8-byte rows: one 64-bit load and store each.
void fetch_block_8x8(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch) {
    const std::uint8_t* row = plane + offset(x, y, pitch);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        // The low-half load reads exactly 8 bytes, so nothing beyond the row's 8 pixels is
        // touched; a full store would spill into the next block row and, on the last row, past the
        // 64 bytes.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(block + 8 * j),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                             row + j * static_cast<std::ptrdiff_t>(pitch))));
    }
}

void store_block_8x8(std::uint8_t* plane, const std::uint8_t* block, int x, int y, int pitch) {
    std::uint8_t* row = plane + offset(x, y, pitch);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        // Writes only 8 bytes per row, since a 16-byte store would overwrite the 8 plane pixels to
        // the right of the block.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + j * static_cast<std::ptrdiff_t>(pitch)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 8 * j)));
    }
}

void fetch_block_16x16(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch) {
    const std::uint8_t* row = plane + offset(x, y, pitch);
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j)
        store(block + 16 * j, load(row + j * static_cast<std::ptrdiff_t>(pitch)));
}

void fetch_words_8x8(const std::int16_t* plane, std::int16_t* block, int x, int y, int pitch) {
    // row is a word pointer, so pitch counts words here; 8 words fill one vector exactly.
    const std::int16_t* row = plane + offset(x, y, pitch);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
        store(block + 8 * j, load(row + j * static_cast<std::ptrdiff_t>(pitch)));
}

void store_block_16x16(std::uint8_t* plane, const std::uint8_t* block, int x, int y, int pitch) {
    std::uint8_t* row = plane + offset(x, y, pitch);
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j)
        store(row + j * static_cast<std::ptrdiff_t>(pitch), load(block + 16 * j));
}

void copy_bytes(const std::uint8_t* src, std::uint8_t* dst, int n) {
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        // All four loads come before the stores. The buffers must not overlap: with dst one byte
        // after src, the reference loop would repeat the first byte, while this one copies whole
        // chunks.
        const __m128i v0 = load(src + i);
        const __m128i v1 = load(src + i + 16);
        const __m128i v2 = load(src + i + 32);
        const __m128i v3 = load(src + i + 48);
        store(dst + i, v0);
        store(dst + i + 16, v1);
        store(dst + i + 32, v2);
        store(dst + i + 48, v3);
    }
    for (; i + 16 <= n; i += 16) store(dst + i, load(src + i));
    for (; i < n; ++i) dst[i] = src[i];
}

void add_byte_constant(std::uint8_t* buf, std::uint8_t v, int n) {
    // The cast changes only the type: 200 becomes -56 with the same bits, and addition modulo 256
    // gives the same byte either way.
    const __m128i k = _mm_set1_epi8(static_cast<char>(v));
    for_each_vector(
        buf, n, [k](__m128i x, int) { return _mm_add_epi8(x, k); },
        [&](int i) { buf[i] = static_cast<std::uint8_t>(buf[i] + v); });
}

void subtract_byte_constant(std::uint8_t* buf, std::uint8_t v, int n) {
    const __m128i k = _mm_set1_epi8(static_cast<char>(v));
    for_each_vector(
        buf, n, [k](__m128i x, int) { return _mm_sub_epi8(x, k); },
        [&](int i) { buf[i] = static_cast<std::uint8_t>(buf[i] - v); });
}

void add_word_constant(std::int16_t* buf, std::int16_t v, int n) {
    const __m128i k = _mm_set1_epi16(v);
    for_each_vector(
        buf, n, [k](__m128i x, int) { return _mm_add_epi16(x, k); },
        [&](int i) { buf[i] = static_cast<std::int16_t>(buf[i] + v); });
}

void add_words(std::int16_t* a, const std::int16_t* b, int n) {
    // Plain, not saturating, addition, so vectors wrap like the tail: 32767 + 1 gives -32768.
    for_each_vector(
        a, n, [b](__m128i x, int i) { return _mm_add_epi16(x, load(b + i)); },
        [&](int i) { a[i] = static_cast<std::int16_t>(a[i] + b[i]); });
}

void subtract_words(std::int16_t* a, const std::int16_t* b, int n) {
    for_each_vector(
        a, n, [b](__m128i x, int i) { return _mm_sub_epi16(x, load(b + i)); },
        [&](int i) { a[i] = static_cast<std::int16_t>(a[i] - b[i]); });
}

void shift_words_right_2(std::int16_t* buf, int n) {
    // srai copies the sign bit in, matching >> on a signed value; a logical shift would turn -4
    // into 16383.
    for_each_vector(
        buf, n, [](__m128i x, int) { return _mm_srai_epi16(x, 2); },
        [&](int i) { buf[i] = static_cast<std::int16_t>(buf[i] >> 2); });
}

void widen_bytes_to_words(const std::uint8_t* src, std::int16_t* dst, int n) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = load(src + i);
        // Interleaving with zero as the second operand puts the byte in the low half of each word:
        // 200 stays 200, whereas swapped operands would give 51200 as an unsigned word. The low
        // half yields words 0 ... 7, the high half 8 ... 15.
        store(dst + i, _mm_unpacklo_epi8(v, zero));
        store(dst + i + 8, _mm_unpackhi_epi8(v, zero));
    }
    for (; i < n; ++i) dst[i] = src[i];
}

void pack_words_to_bytes(const std::int16_t* src, std::uint8_t* dst, int n) {
    int i = 0;
    // Unsigned saturation of signed words is exactly the clamp to 0 ... 255.
    for (; i + 16 <= n; i += 16) store(dst + i, _mm_packus_epi16(load(src + i), load(src + i + 8)));
    for (; i < n; ++i) {
        const int v = src[i];
        dst[i] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

void fill_words(std::int16_t* buf, std::int16_t v, int n) {
    const __m128i k = _mm_set1_epi16(v);
    int i = 0;
    // 32 words are 64 bytes, four stores per pass. For n = 45: one pass, one single vector, then 5
    // elements.
    for (; i + 32 <= n; i += 32) {
        store(buf + i, k);
        store(buf + i + 8, k);
        store(buf + i + 16, k);
        store(buf + i + 24, k);
    }
    for (; i + 8 <= n; i += 8) store(buf + i, k);
    for (; i < n; ++i) buf[i] = v;
}

void average_bytes_64(std::uint8_t* a, const std::uint8_t* b) {
#pragma GCC unroll 4
    // _mm_avg_epu8 computes (a + b + 1) >> 1 without losing the carry, as the reference does. 64
    // is a multiple of 16, so no tail is needed.
    for (int i = 0; i < 64; i += 16) store(a + i, _mm_avg_epu8(load(a + i), load(b + i)));
}

void average_bytes_256(std::uint8_t* a, const std::uint8_t* b) {
#pragma GCC unroll 16
    for (int i = 0; i < 256; i += 16) store(a + i, _mm_avg_epu8(load(a + i), load(b + i)));
}

}  // namespace

void init_pixel_sse2(DspKernels& k) {
    VOMEX_SET_ALL_PIXEL_ENTRIES(k);
}

}  // namespace vomex

#endif

// 256-bit path of the rate-distortion level kernels, eight coefficients a
// step. Under -hq every intra candidate of a P- or B-macroblock takes the
// floor of each of its blocks, and the scalar loop over their levels was a
// tenth of a high-rate encode; below the quantizer floor every block asks
// whether its plain levels are already the nearest. The floor's options are
// weighed with the reference's float32 operations (no fused multiply-add) and
// its sums are of whole numbers, so the results are the reference's bit for
// bit.
#include "dsp/kernel_init.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define VOMEX_AVX2 __attribute__((target("avx2")))
#define VOMEX_AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

namespace vomex {
namespace {

// The 48 level bits as three byte tables, in both halves.
struct BitTables {
    __m256i part[3];
};

VOMEX_AVX2_INLINE BitTables load_bit_tables(const std::uint8_t* level_bits) {
    BitTables t;
    for (int i = 0; i < 3; ++i)
        t.part[i] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(level_bits + 16 * i)));
    return t;
}

// level_bits[index] in each 32-bit lane, index 0 ... 47: the byte shuffles
// read the index's low four bits from its lane's first byte and give 0 for
// the three bytes above it (their top bit set).
VOMEX_AVX2_INLINE __m256i look_up(const BitTables& t, __m256i index) {
    const __m256i shuffle =
        _mm256_or_si256(index, _mm256_set1_epi32(static_cast<int>(0x80808000u)));
    const __m256i first = _mm256_shuffle_epi8(t.part[0], shuffle);
    const __m256i second = _mm256_shuffle_epi8(t.part[1], shuffle);
    const __m256i third = _mm256_shuffle_epi8(t.part[2], shuffle);
    const __m256i past_first = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(15));
    const __m256i past_second = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(31));
    return _mm256_blendv_epi8(_mm256_blendv_epi8(first, second, past_first), third, past_second);
}

// Eight coefficients and their levels from position k, as both kernels read
// them: the level's sign (all ones where negative), the cap of its
// reconstruction's magnitude (2047, or 2048 for a negative level), its
// magnitude and that magnitude less one.
struct EightLevels {
    __m256i c;
    __m256i products;
    __m256i negative;
    __m256i cap;
    __m256i magnitude;
    __m256i lower;
};

VOMEX_AVX2_INLINE EightLevels load_eight(const std::int16_t* coefficients,
                                         const std::int16_t* levels, const std::int32_t* products,
                                         int k, bool skip_dc) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i level =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + k)));
    if (k == 0 && skip_dc) level = _mm256_blend_epi32(level, zero, 1);
    EightLevels e;
    e.c =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + k)));
    e.products = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(products + k));
    e.negative = _mm256_cmpgt_epi32(zero, level);
    e.cap = _mm256_sub_epi32(_mm256_set1_epi32(2047), e.negative);
    e.magnitude = _mm256_abs_epi32(level);
    e.lower = _mm256_sub_epi32(e.magnitude, _mm256_set1_epi32(1));
    return e;
}

// The reconstruction of magnitude m with the lanes' signs, capped: intra
// m * product >> 4, non-intra (2m + 1) * product >> 5 (`shift` 4 or 5).
VOMEX_AVX2_INLINE __m256i reconstruction(const EightLevels& e, __m256i m, bool intra,
                                         __m128i shift) {
    const __m256i factor =
        intra ? m : _mm256_add_epi32(_mm256_add_epi32(m, m), _mm256_set1_epi32(1));
    const __m256i scaled = _mm256_srl_epi32(_mm256_mullo_epi32(factor, e.products), shift);
    const __m256i capped = _mm256_min_epu32(scaled, e.cap);
    return _mm256_sub_epi32(_mm256_xor_si256(capped, e.negative), e.negative);
}

VOMEX_AVX2_INLINE std::int64_t lane_sum(__m256i v) {
    const __m256i wide = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)),
                                          _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)));
    const __m128i pair =
        _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    return _mm_cvtsi128_si64(_mm_add_epi64(pair, _mm_unpackhi_epi64(pair, pair)));
}

VOMEX_AVX2 void intra_floor_terms_avx2(const std::int16_t* coefficients, const std::int16_t* levels,
                                       const std::int32_t* products, const std::uint8_t* level_bits,
                                       float lambda, IntraFloorSums& sums) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i beyond_tables = _mm256_set1_epi32(41);
    const __m256 lambdas = _mm256_set1_ps(lambda);
    const BitTables tables = load_bit_tables(level_bits);
    // Eight terms per lane at most: |(r - 2c) r| <= 2048 * 67584, so the
    // distortion lanes stay inside 32 bits.
    __m256i distortion = zero;
    __m256i bits = zero;
    const __m128i shift = _mm_cvtsi32_si128(4);
    for (int k = 0; k < 64; k += 8) {
        // The DC is no option.
        const EightLevels e = load_eight(coefficients, levels, products, k, true);
        const __m256i magnitude = e.magnitude;
        const __m256i lower = e.lower;
        const __m256i twice_c = _mm256_add_epi32(e.c, e.c);
        const __m256i r_level = reconstruction(e, magnitude, true, shift);
        const __m256i r_lower = reconstruction(e, lower, true, shift);
        const __m256i d_level = _mm256_mullo_epi32(_mm256_sub_epi32(r_level, twice_c), r_level);
        const __m256i d_lower = _mm256_mullo_epi32(_mm256_sub_epi32(r_lower, twice_c), r_lower);
        // Lanes without a level read entries 0 and 41, and take neither option.
        const __m256i b_level = look_up(tables, _mm256_min_epu32(magnitude, beyond_tables));
        const __m256i b_lower = look_up(tables, _mm256_min_epu32(lower, beyond_tables));
        const __m256 x_level = _mm256_add_ps(_mm256_cvtepi32_ps(d_level),
                                             _mm256_mul_ps(lambdas, _mm256_cvtepi32_ps(b_level)));
        const __m256 x_lower = _mm256_add_ps(_mm256_cvtepi32_ps(d_lower),
                                             _mm256_mul_ps(lambdas, _mm256_cvtepi32_ps(b_lower)));
        const __m256i take_level = _mm256_and_si256(
            _mm256_castps_si256(_mm256_cmp_ps(x_level, _mm256_setzero_ps(), _CMP_LT_OQ)),
            _mm256_cmpgt_epi32(magnitude, zero));
        const __m256 least = _mm256_and_ps(_mm256_castsi256_ps(take_level), x_level);
        const __m256i take_lower =
            _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(x_lower, least, _CMP_LT_OQ)),
                             _mm256_cmpgt_epi32(magnitude, one));
        distortion = _mm256_add_epi32(
            distortion,
            _mm256_blendv_epi8(_mm256_and_si256(take_level, d_level), d_lower, take_lower));
        bits = _mm256_add_epi32(
            bits, _mm256_blendv_epi8(_mm256_and_si256(take_level, b_level), b_lower, take_lower));
    }
    sums = {lane_sum(distortion), lane_sum(bits)};
}

// (c - r)^2 for |c| <= 32768 and |r| <= 2048: at most 34816^2, inside 32 bits.
VOMEX_AVX2_INLINE __m256i squared_error(__m256i c, __m256i r) {
    const __m256i d = _mm256_sub_epi32(c, r);
    return _mm256_mullo_epi32(d, d);
}

VOMEX_AVX2 bool levels_nearest_avx2(const std::int16_t* coefficients, const std::int16_t* levels,
                                    const std::int32_t* products, bool intra) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    // Intra r = m * product / 16; non-intra r = (2m + 1) * product / 32.
    const __m128i shift = _mm_cvtsi32_si128(intra ? 4 : 5);
    __m256i failed = zero;
    for (int k = 0; k < 64; k += 8) {
        const EightLevels e = load_eight(coefficients, levels, products, k, intra);
        const __m256i magnitude = e.magnitude;
        const __m256i error = squared_error(e.c, reconstruction(e, magnitude, intra, shift));
        const __m256i error_zero = _mm256_mullo_epi32(e.c, e.c);
        const __m256i error_lower = squared_error(e.c, reconstruction(e, e.lower, intra, shift));
        // Failed where a level is not strictly nearer than zero, or than one
        // step nearer zero where that is a level.
        const __m256i coded = _mm256_cmpgt_epi32(magnitude, zero);
        const __m256i lowers = _mm256_cmpgt_epi32(magnitude, one);
        const __m256i not_below_zero =
            _mm256_andnot_si256(_mm256_cmpgt_epi32(error_zero, error), coded);
        const __m256i not_below_lower =
            _mm256_andnot_si256(_mm256_cmpgt_epi32(error_lower, error), lowers);
        failed = _mm256_or_si256(failed, _mm256_or_si256(not_below_zero, not_below_lower));
    }
    return _mm256_testz_si256(failed, failed) != 0;
}

}  // namespace

void init_rd_levels_avx2(DspKernels& k) {
    k.intra_floor_terms = intra_floor_terms_avx2;
    k.levels_nearest = levels_nearest_avx2;
}

}  // namespace vomex

#endif  // defined(__x86_64__)

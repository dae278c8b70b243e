// The table fillers of each kernel family and instruction set. Each sets the
// entries its file has a path for and leaves the others alone; kernels.cpp
// calls them portable first, newer sets last. Internal to dsp/.
#pragma once

#include "dsp/kernels.h"

// Every transfer and element-wise entry, from functions of the same names in
// the calling file: the portable and the 128-bit path have them all. One
// fetch_block_16x16 serves both 16x16 fetches, since it loads unaligned.
#define VOMEX_SET_ALL_PIXEL_ENTRIES(k)                       \
    do {                                                     \
        (k).fetch_block_8x8 = fetch_block_8x8;               \
        (k).fetch_block_16x16 = fetch_block_16x16;           \
        (k).fetch_block_16x16_any = fetch_block_16x16;       \
        (k).fetch_words_8x8 = fetch_words_8x8;               \
        (k).store_block_8x8 = store_block_8x8;               \
        (k).store_block_16x16 = store_block_16x16;           \
        (k).copy_bytes = copy_bytes;                         \
        (k).add_byte_constant = add_byte_constant;           \
        (k).subtract_byte_constant = subtract_byte_constant; \
        (k).add_word_constant = add_word_constant;           \
        (k).add_words = add_words;                           \
        (k).subtract_words = subtract_words;                 \
        (k).shift_words_right_2 = shift_words_right_2;       \
        (k).widen_bytes_to_words = widen_bytes_to_words;     \
        (k).pack_words_to_bytes = pack_words_to_bytes;       \
        (k).fill_words = fill_words;                         \
        (k).average_bytes_64 = average_bytes_64;             \
        (k).average_bytes_256 = average_bytes_256;           \
    } while (false)

namespace vomex {

void init_pixel_portable(DspKernels& k);
void init_sad_portable(DspKernels& k);
void init_dct_portable(DspKernels& k);
void init_quant_portable(DspKernels& k);
void init_rd_levels_portable(DspKernels& k);
void init_block_scan_portable(DspKernels& k);

#if defined(__x86_64__)
void init_pixel_sse2(DspKernels& k);
void init_sad_sse2(DspKernels& k);
void init_dct_sse2(DspKernels& k);
void init_quant_sse2(DspKernels& k);
void init_block_scan_sse2(DspKernels& k);
void init_pixel_sse3(DspKernels& k);
void init_pixel_avx2(DspKernels& k);
void init_dct_avx2(DspKernels& k);
void init_quant_avx2(DspKernels& k);
void init_rd_levels_avx2(DspKernels& k);
#endif

}  // namespace vomex

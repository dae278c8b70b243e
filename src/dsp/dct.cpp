// The DCT has no level-dependent dispatch: the build's best path is chosen
// at compile time (SSE2 is part of every x86-64 processor).
#include "dsp/dct.h"

namespace vomex {

#if defined(VOMEX_DCT_HAVE_SSE2)
void fdct_s16(const std::int16_t* in, std::int16_t* out) {
    fdct_s16_sse2(in, out);
}
void fdct_s8(const std::int8_t* in, std::int16_t* out) {
    fdct_s8_sse2(in, out);
}
void idct_s16(const std::int16_t* in, std::int16_t* out) {
    idct_s16_sse2(in, out);
}
void idct_s8(const std::int16_t* in, std::int8_t* out) {
    idct_s8_sse2(in, out);
}
#else
void fdct_s16(const std::int16_t* in, std::int16_t* out) {
    fdct_s16_portable(in, out);
}
void fdct_s8(const std::int8_t* in, std::int16_t* out) {
    fdct_s8_portable(in, out);
}
void idct_s16(const std::int16_t* in, std::int16_t* out) {
    idct_s16_portable(in, out);
}
void idct_s8(const std::int16_t* in, std::int8_t* out) {
    idct_s8_portable(in, out);
}
#endif

}  // namespace vomex

// Motion vector coding: each vector component is sent as its difference from
// the direction's predictor, as motion_code (Table B-10) plus motion_residual.
//
// The same coder writes two streams: the coding vectors into the GopBuffer and,
// in pass 1 of a two-pass encode, the search vectors into the statistics file,
// each with its own f_codes and predictors.
#pragma once

#include <array>
#include <cstdint>

#include "coding/picture_records.h"
#include "io/bit_writer.h"
#include "io/block_file.h"

namespace vomex {

// Entries of pmv and search_pmv.
inline constexpr int kPmvForwardX = 0;
inline constexpr int kPmvBackwardX = 1;
inline constexpr int kPmvForwardY = 2;
inline constexpr int kPmvBackwardY = 3;

// The motion vector predictors of one slice: those of the coding vectors (pmv)
// and those of the search vectors kept for pass 2 (search_pmv), kPmv* order.
// Each macroblock row has its own, reset at its slice start.
struct VectorPredictors {
    std::array<std::int32_t, 4> pmv{};
    std::array<std::int32_t, 4> search_pmv{};
};

inline void reset_vector_predictors(VectorPredictors& predictors) {
    predictors = VectorPredictors{};
}

// How one component difference is coded at a given f_code.
struct VectorComponentCode {
    int motion_code = 0;      // -16 ... 16
    int motion_residual = 0;  // 0 ... f - 1; only sent when motion_code != 0 and f_code > 1
    bool in_range = true;     // false: the difference did not fit even after the wrap
};

// The difference after the single wrap into -16·f ... 16·f - 1 (f = 2^(f_code-1)).
// A difference further out than one period stays outside the range.
constexpr int wrap_vector_difference(int difference, int f_code) {
    const int f = 1 << (f_code - 1);
    if (difference > 16 * f - 1) return difference - 32 * f;
    if (difference < -16 * f) return difference + 32 * f;
    return difference;
}

// motion_code and motion_residual of a difference. An out-of-range difference
// is coded as the nearest end of the range, so that the stream stays parseable,
// and marked with in_range = false.
constexpr VectorComponentCode vector_component_code(int difference, int f_code) {
    const int r_size = f_code - 1;
    const int f = 1 << r_size;
    int d = wrap_vector_difference(difference, f_code);
    VectorComponentCode code;
    if (d > 16 * f - 1 || d < -16 * f) {
        code.in_range = false;
        d = d > 0 ? 16 * f - 1 : -16 * f;
    }
    const int a = (d < 0 ? -d : d) + f - 1;
    code.motion_code = d < 0 ? -(a >> r_size) : (a >> r_size);
    code.motion_residual = a & (f - 1);
    return code;
}

// Writes one component difference; returns false when it was out of range
// (the caller reports the internal error for its channel).
bool put_vector_component(GopBuffer& buffer, int difference, int f_code);
bool put_vector_component(StatsFile& stats, int difference, int f_code);

// The vectors of a macroblock whose mb_type has motion forward or backward:
// the coding vectors into `buffer` against predictors.pmv with picture.f_code;
// when `stats` is given (pass 1 of a two-pass encode), the search vectors into
// it against predictors.search_pmv with picture.search_f_code. The predictors
// then hold the vectors themselves. An out-of-range difference is reported
// through `errors` (putmv1 for the stream, putmv2 for the statistics) and
// coding goes on.
void put_mb_vectors(BitBuffer& buffer, BitBuffer* stats, VectorPredictors& predictors,
                    const PictureRecord& picture, const MacroblockRecord& macroblock,
                    ErrorReporter& errors);

// The search vectors of the directions macroblock's flags name, alone into
// the statistics stream, as put_mb_vectors puts them there: for an intra
// macroblock that keeps its directions (-hq), so that pass 2 may code it with
// its prediction.
void put_search_vectors(BitBuffer& stats, VectorPredictors& predictors,
                        const PictureRecord& picture, const MacroblockRecord& macroblock,
                        ErrorReporter& errors);

}  // namespace vomex

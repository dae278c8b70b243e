#include "coding/motion_vectors.h"

#include <cassert>

#include "coding/vlc_tables.h"
#include "coding/vlc_writer.h"

namespace vomex {

namespace {

template <class Channel>
bool put_component(Channel& channel, int difference, int f_code) {
    assert(f_code >= 1 && f_code <= 9);
    const VectorComponentCode code = vector_component_code(difference, f_code);
    const int magnitude = code.motion_code < 0 ? -code.motion_code : code.motion_code;
    const VlcCode vlc = kMotionCode[static_cast<std::size_t>(magnitude)];
    if (magnitude == 0) {
        put_code(channel, vlc);
        return code.in_range;
    }
    // Code and sign bit in one write (at most 11 bits).
    put_bits(channel, vlc.value * 2 + (code.motion_code < 0 ? 1 : 0), vlc.length + 1);
    const int r_size = f_code - 1;
    if (r_size > 0) put_bits(channel, code.motion_residual, r_size);
    return code.in_range;
}

// One vector against its two predictors; the predictors take the vector.
template <class Channel>
bool put_vector(Channel& channel, MotionVector vector, std::int32_t& pmv_x, std::int32_t& pmv_y,
                const std::array<std::int32_t, 2>& f_code) {
    bool ok = put_component(channel, vector.x - pmv_x, f_code[0]);
    ok = put_component(channel, vector.y - pmv_y, f_code[1]) && ok;
    pmv_x = vector.x;
    pmv_y = vector.y;
    return ok;
}

template <class Channel>
bool put_vectors(Channel& channel, const MacroblockRecord& mb, MotionVector forward,
                 MotionVector backward, std::array<std::int32_t, 4>& pmv, const FCodes& f_code) {
    bool ok = true;
    if (mb.uses_forward) {
        ok = put_vector(channel, forward, pmv[kPmvForwardX], pmv[kPmvForwardY], f_code[0]) && ok;
    }
    if (mb.uses_backward) {
        ok = put_vector(channel, backward, pmv[kPmvBackwardX], pmv[kPmvBackwardY], f_code[1]) && ok;
    }
    return ok;
}

}  // namespace

bool put_vector_component(GopBuffer& buffer, int difference, int f_code) {
    return put_component(buffer, difference, f_code);
}

bool put_vector_component(StatsFile& stats, int difference, int f_code) {
    return put_component(stats, difference, f_code);
}

void put_mb_vectors(BitBuffer& buffer, BitBuffer* stats, VectorPredictors& predictors,
                    const PictureRecord& picture, const MacroblockRecord& macroblock,
                    ErrorReporter& errors) {
    if (!put_vectors(buffer, macroblock, macroblock.fwd_vector, macroblock.bwd_vector,
                     predictors.pmv, picture.f_code)) {
        errors.internal_error(kPutmv1InvalidText);
    }
    if (stats != nullptr) put_search_vectors(*stats, predictors, picture, macroblock, errors);
}

void put_search_vectors(BitBuffer& stats, VectorPredictors& predictors,
                        const PictureRecord& picture, const MacroblockRecord& macroblock,
                        ErrorReporter& errors) {
    if (!put_vectors(stats, macroblock, macroblock.fwd_search_vector, macroblock.bwd_search_vector,
                     predictors.search_pmv, picture.search_f_code)) {
        errors.internal_error(kPutmv2InvalidText);
    }
}

}  // namespace vomex

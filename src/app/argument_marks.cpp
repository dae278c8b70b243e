#include "app/argument_marks.h"

#include <array>

#include "app/controls.h"

namespace vomex {

namespace {

struct Mark {
    int control_id;
    ArgumentSlot first;
    ArgumentSlot second;  // the same as first when one slot decides
};

using S = ArgumentSlot;
constexpr std::array<Mark, 17> kMarks = {{
    {control::kArgIni, S::ini, S::ini},
    {control::kArgInput, S::input, S::input},
    {control::kArgOutput, S::output, S::output},
    {control::kArgLog, S::log, S::log},
    {control::kArgChapter, S::chapter, S::chapter},
    {control::kArgBitrate, S::bitrate, S::bitrate},
    {control::kArgMaxBitrate, S::max_bitrate, S::max_bitrate},
    {control::kArgAspectRatio, S::aspect_ratio, S::aspect_ratio},
    {control::kArgScene, S::scene, S::scene},
    {control::kArgGop, S::gop_length, S::gop_b_frames},
    {control::kArgMatrix, S::matrix, S::matrix},
    {control::kArgProfile, S::profile, S::profile},
    {control::kArgFrames, S::frames_start, S::frames_end},
    {control::kArgInterlaced, S::interlaced, S::interlaced},
    {control::kArgFieldOrder, S::tff, S::bff},
    {control::kArgDcPrec, S::dc_prec, S::dc_prec},
    {control::kArgBias, S::bias, S::bias},
}};

}  // namespace

void mark_arguments(StatusWindow& window, const CapturedArguments& args) {
    for (const Mark& m : kMarks) {
        if (args.given(m.first) || args.given(m.second)) window.set_text(m.control_id, "x");
    }
}

}  // namespace vomex

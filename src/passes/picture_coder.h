// What the pass driver needs from the picture encoders: code the pictures of
// the current group into the GOP buffer, and keep the last reference picture
// of a group as the next group's anchor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "coding/coding_context.h"
#include "coding/pass_identity.h"
#include "coding/statistics_records.h"
#include "input/frame_store.h"
#include "io/bit_writer.h"
#include "passes/group_structure.h"
#include "passes/job_state.h"
#include "passes/preview_schedule.h"

namespace vomex {

// The quantizer matrices a group is coded with: the stream's, or the
// stream's intra matrix with a flat non-intra one (kFlatNonIntraMatrix), for
// a -hq group that sits at the quantizer floor while pass 2 wants it larger.
// The group's sequence header carries them. Such a group also codes its intra
// DC coefficients with at least kFloorDcPrecisionCode.
enum class GroupMatrices { stream, flat_non_intra };
inline constexpr int kFloorDcPrecisionCode = 2;  // 10 bits, the most Main profile allows

// One coding of a group, by coding position: the quantizers and -hq lambda
// scales it is coded with (filled by the caller; the scales stay 1 where the
// caller leaves them), its matrices and the bits each picture produced.
struct GroupCoding {
    std::array<float, kMaxGroupLength> quant{};
    std::array<float, kMaxGroupLength> lambda_scale = [] {
        std::array<float, kMaxGroupLength> ones;
        ones.fill(1.0f);
        return ones;
    }();
    GroupMatrices matrices = GroupMatrices::stream;
    std::array<std::int32_t, kMaxGroupLength> bits{};
    std::int32_t header_bits = 0;  // the sequence and group headers before the first picture
};

class PictureCoder {
  public:
    virtual ~PictureCoder() = default;

    // Before each pass (the one-pass modes run as the first), and where the
    // pictures' decisions go in pass 1 of a two-pass encode (null otherwise).
    virtual void start_pass(PassIdentity pass, StatsFile* statistics) {
        static_cast<void>(pass);
        static_cast<void>(statistics);
    }

    // Before the first picture of a group (and before a group is coded again):
    // clears the per-picture working records of the group, then puts back
    // the decisions pass 1 recorded for its pictures when there are any
    // (pass 2). first_display is the display index, in the pass, of the
    // group's first picture in display order (the pictures coded before it).
    virtual void begin_group(const GroupStructure& group, std::int64_t first_display,
                             const RecordedPictures* recorded) = 0;

    // Codes every picture of the group, with its slots and references from
    // the group structure, and puts them into `gop` after what it holds, in
    // coding order. coding.quant[k] is the k-th coded picture's quantizer in
    // quantiser_scale_code units (1 ... 31), coding.lambda_scale[k] its -hq
    // lambda scale (0 ... 1, CodingContext::lambda_scale); coding.bits[k]
    // receives the bits it added, the stuffing before its start code
    // included. A picture's temporal reference is its display position.
    // Returns false when the job was stopped meanwhile: the group is then
    // left unfinished.
    virtual bool encode_group(const GroupStructure& group, GroupCoding& coding, GopBuffer& gop,
                              WorkerGate& gate) = 0;

    // Copies the reconstruction of the reference picture in `slot` into the
    // anchor slot 1, for the next group's leading B-pictures and first P-picture.
    virtual void keep_anchor(int slot) = 0;

    // Before a group is coded again: takes back the `pictures` pictures its
    // last coding counted, so the coder's picture counter is where it was when
    // the group began. A coder that counts pictures must override it.
    virtual void undo_group(int pictures) { static_cast<void>(pictures); }

    // The planes of a group slot's source frame (source mode) or of its
    // reconstruction (coded mode), for the preview; valid until the next
    // group is coded. Empty for a coder that keeps no pictures.
    virtual std::optional<ConstFramePlanes> picture_planes(int slot, PreviewMode mode) const {
        static_cast<void>(slot);
        static_cast<void>(mode);
        return std::nullopt;
    }
};

// A coder of one picture at a time: its pictures are coded in coding order,
// each after the gate let the job go on.
class SerialPictureCoder : public PictureCoder {
  public:
    bool encode_group(const GroupStructure& group, GroupCoding& coding, GopBuffer& gop,
                      WorkerGate& gate) final {
        matrices_ = coding.matrices;
        for (int k = 0; k < group.n; ++k) {
            if (!gate.pass()) return false;
            const std::int32_t bits_before = gop.gop_bits_total;
            encode_picture(group.coded(k), coding.quant[k], coding.lambda_scale[k]);
            coding.bits[k] = gop.gop_bits_total - bits_before;
        }
        return true;
    }

    // Codes one picture into the GOP buffer the coder writes to; quant and
    // lambda_scale as in encode_group.
    virtual void encode_picture(const GroupPicture& picture, float quant, float lambda_scale) = 0;

  protected:
    // The matrices of the group being coded.
    GroupMatrices coding_matrices() const { return matrices_; }

  private:
    GroupMatrices matrices_ = GroupMatrices::stream;
};

}  // namespace vomex

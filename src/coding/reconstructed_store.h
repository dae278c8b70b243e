// The reconstructed frame store: for each of the 40 group slots, the picture a
// decoder will see, at the same plane offsets as the slot's source frame
// (PictureRecord::plane_offset_y / _cb / _cr). I- and P-pictures write their
// reconstruction into their own slot; P- and B-pictures predict from them.
//
// Sized once for the largest picture (720 x 576); zero-filled pages stay
// uncommitted until a picture size reaches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "coding/coding_context.h"
#include "coding/picture_records.h"
#include "dsp/zeroed_pool.h"

namespace vomex {

inline constexpr std::size_t kReconstructedLumaBytes = std::size_t{kPictureRecordSlots} * 720 * 576;
inline constexpr std::size_t kReconstructedChromaBytes = kReconstructedLumaBytes / 4;

class ReconstructedStore {
  public:
    ReconstructedStore();
    ReconstructedStore(const ReconstructedStore&) = delete;
    ReconstructedStore& operator=(const ReconstructedStore&) = delete;

    // Base pointers of the three pools; a slot's planes lie at its record's offsets.
    PlanePools<std::uint8_t> pools() { return {y_pool_.data(), cb_pool_.data(), cr_pool_.data()}; }
    PlanePools<const std::uint8_t> pools() const {
        return {y_pool_.data(), cb_pool_.data(), cr_pool_.data()};
    }

  private:
    ZeroedPool y_pool_;
    ZeroedPool cb_pool_;
    ZeroedPool cr_pool_;
};

// The pass driver's keep-anchor step: copies the reconstruction of group slot
// `slot` into the anchor slot 1, where the next group finds its first reference.
void copy_to_anchor_slot(const DspKernels& kernels, PlanePools<std::uint8_t> reconstructed,
                         const PictureRecords& records, int slot, int luma_size, int chroma_size);

}  // namespace vomex

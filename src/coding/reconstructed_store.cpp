/*
 * Allocates the pools for the reconstructed pictures of all group slots and copies one slot's
 * three planes into slot 1. The copy takes every plane position from the picture records, so the
 * offsets of both slots must be set before it is called.
 */
#include "coding/reconstructed_store.h"

#include <cassert>

namespace vomex {

// Zero-filled pools: a reference read before anything was written there is
// black, not indeterminate, and untouched pages cost nothing.
ReconstructedStore::ReconstructedStore()
    : y_pool_(kReconstructedLumaBytes),
      cb_pool_(kReconstructedChromaBytes),
      cr_pool_(kReconstructedChromaBytes) {}

void copy_to_anchor_slot(const DspKernels& kernels, PlanePools<std::uint8_t> reconstructed,
                         const PictureRecords& records, int slot, int luma_size, int chroma_size) {
    assert(slot >= 1 && slot <= kPictureRecordSlots);
    // Slot 1 is the anchor itself: source and destination would be the same bytes.
    if (slot == 1) return;
    const PictureRecord& from = records.slot(slot);
    const PictureRecord& anchor = records.slot(1);
    kernels.copy_bytes(reconstructed.y + from.plane_offset_y,
                       reconstructed.y + anchor.plane_offset_y, luma_size);
    kernels.copy_bytes(reconstructed.cb + from.plane_offset_cb,
                       reconstructed.cb + anchor.plane_offset_cb, chroma_size);
    kernels.copy_bytes(reconstructed.cr + from.plane_offset_cr,
                       reconstructed.cr + anchor.plane_offset_cr, chroma_size);
}

}  // namespace vomex

#include "coding/reconstructed_store.h"

#include <cassert>
#include <cstdlib>
#include <new>

#include "dsp/pixel_kernels.h"

namespace vomex {

namespace {

// Every plane size is a multiple of 64 bytes, so aligning the pool start
// aligns every slot's planes to a cache line.
constexpr std::size_t kPoolAlignment = 64;

}  // namespace

// calloc: a reference read before anything was written there is black, not
// indeterminate, and untouched pages cost nothing.
ReconstructedStore::Block ReconstructedStore::allocate(std::size_t bytes, std::uint8_t*& start) {
    Block block(std::calloc(bytes + kPoolAlignment - 1, 1), &std::free);
    if (!block) throw std::bad_alloc();
    const auto address = reinterpret_cast<std::uintptr_t>(block.get());
    start = static_cast<std::uint8_t*>(block.get()) +
            (kPoolAlignment - address % kPoolAlignment) % kPoolAlignment;
    return block;
}

ReconstructedStore::ReconstructedStore()
    : y_block_(allocate(kReconstructedLumaBytes, y_)),
      cb_block_(allocate(kReconstructedChromaBytes, cb_)),
      cr_block_(allocate(kReconstructedChromaBytes, cr_)) {}

void copy_to_anchor_slot(PlanePools<std::uint8_t> reconstructed, const PictureRecords& records,
                         int slot, int luma_size, int chroma_size) {
    assert(slot >= 1 && slot <= kPictureRecordSlots);
    if (slot == 1) return;
    const PictureRecord& from = records.slot(slot);
    const PictureRecord& anchor = records.slot(1);
    copy_bytes(reconstructed.y + from.plane_offset_y, reconstructed.y + anchor.plane_offset_y,
               luma_size);
    copy_bytes(reconstructed.cb + from.plane_offset_cb, reconstructed.cb + anchor.plane_offset_cb,
               chroma_size);
    copy_bytes(reconstructed.cr + from.plane_offset_cr, reconstructed.cr + anchor.plane_offset_cr,
               chroma_size);
}

}  // namespace vomex

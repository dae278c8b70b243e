#include "dsp/zeroed_pool.h"

#include <sys/mman.h>

#include <new>

namespace vomex {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

ZeroedPool::ZeroedPool(std::size_t bytes) : size_(bytes) {
    // Anonymous mappings read as zero until written; the extra 2 MiB lets the
    // start be aligned to 2 MiB.
    mapping_size_ = bytes + kHugePage;
    mapping_ =
        ::mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        throw std::bad_alloc();
    }
    const auto address = reinterpret_cast<std::uintptr_t>(mapping_);
    data_ = static_cast<std::uint8_t*>(mapping_) + (kHugePage - address % kHugePage) % kHugePage;
#ifdef MADV_NOHUGEPAGE
    // Ordinary pages even where huge pages are the system default (see the
    // header). Only advice: the pool works either way.
    ::madvise(data_, bytes, MADV_NOHUGEPAGE);
#endif
}

ZeroedPool::~ZeroedPool() {
    if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
}

}  // namespace vomex

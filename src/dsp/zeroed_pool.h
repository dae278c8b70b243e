// Zero-filled memory for the large pools that live for a whole job (frame
// slots, reconstructed pictures). Pages are committed only when first
// touched, and the pool asks for transparent huge pages: a 720x576 encode
// otherwise takes about 19,000 page faults filling its slots.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vomex {

class ZeroedPool {
  public:
    // Throws std::bad_alloc when the memory cannot be had.
    explicit ZeroedPool(std::size_t bytes);
    ~ZeroedPool();
    ZeroedPool(const ZeroedPool&) = delete;
    ZeroedPool& operator=(const ZeroedPool&) = delete;

    // Start of the pool, aligned to 2 MiB (so also to every cache line).
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    void* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace vomex

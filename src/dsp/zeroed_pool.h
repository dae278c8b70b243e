// Zero-filled memory for the large pools that live for a whole job (frame
// slots, reconstructed pictures). Pages are committed only when first
// touched, so a pool sized for the largest picture costs only what the job's
// pictures use.
//
// The pool keeps to ordinary pages on purpose. With transparent huge pages a
// 720x576 two-pass encode took 7,600 instead of 22,300 page faults, but its
// system time jumped between 0.1 and 1.0 s from run to run (on a virtual
// machine, whose kernel had to find and clear fresh 2 MiB pages at fault
// time); with ordinary pages it stays at 0.1 s, and user time is the same.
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

    // Start of the pool, aligned to 2 MiB (so also to every cache line and SIMD load).
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    void* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace vomex

// Polling before sleeping, for the waits of threads that share a picture's
// rows: a row waiting for the row above, a helper waiting for the next stage.
// Those waits are mostly a few microseconds to a few tens of them, shorter
// than a sleep and a wake-up through the kernel (measured: with a short poll,
// the helpers and the motion wavefront slept some 5000 times in a 998-frame
// two-pass encode, and the wake-ups cost more than the waits). The poll
// pauses first, then yields, so that a thread with real work gets the core
// when there are more threads than cores.
#pragma once

#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vomex {

// How long a thread polls before the caller lets it sleep. Longer than the
// gap between two pictures' stages (up to about 100 us measured at 720x576),
// shorter than the gap between two groups (milliseconds), which is worth a
// sleep.
inline constexpr std::chrono::microseconds kSpinLimit{200};

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Polls done() until it returns true or `limit` has passed; returns its last
// answer. Reads the clock only every few polls.
template <class Condition>
bool spin_until(Condition&& done, std::chrono::microseconds limit = kSpinLimit) {
    constexpr int kPauses = 64;  // before the first yield
    constexpr int kPollsPerClockRead = 16;
    for (int i = 0; i < kPauses; ++i) {
        if (done()) return true;
        cpu_pause();
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < kPollsPerClockRead; ++i) {
            if (done()) return true;
            std::this_thread::yield();
        }
        if (std::chrono::steady_clock::now() >= deadline) return done();
    }
}

}  // namespace vomex

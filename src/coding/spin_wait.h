// A short poll before a sleep, for the waits of threads that share a group's
// pictures: a row waiting on the row above it in the motion search's
// wavefront, a thread out of rows waiting for the next. Those waits are
// mostly shorter than a row's time, shorter than a sleep and a wake-up
// through the kernel. The poll only pauses the core (it never yields: a team
// has no more threads than the processors it may use) and is bounded, so a
// longer wait sleeps.
#pragma once

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vomex {

// How long a waiting thread polls before it sleeps.
inline constexpr std::chrono::microseconds kSpinLimit{30};

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Polls done() until it returns true or `limit` has passed; returns its last
// answer. Reads the clock only every few polls.
template <class Condition>
bool spin_until(Condition&& done, std::chrono::microseconds limit = kSpinLimit) {
    constexpr int kPollsPerClockRead = 64;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < kPollsPerClockRead; ++i) {
            if (done()) return true;
            cpu_pause();
        }
        if (std::chrono::steady_clock::now() >= deadline) return done();
    }
}

}  // namespace vomex

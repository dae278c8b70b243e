#include "app/clock.h"

#include <thread>

namespace vomex {

void SystemClock::sleep_ms(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

float SystemClock::elapsed_seconds() {
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start_;
    return static_cast<float>(since.count());
}

}  // namespace vomex

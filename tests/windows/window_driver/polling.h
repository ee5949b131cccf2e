// Bounded waits: a window program answers in its own time, so the driver asks
// again until the answer is there or the deadline has passed, never longer.
#pragma once

#include <chrono>
#include <thread>

namespace vyr::window_driver {

using namespace std::chrono_literals;

// Asks `ready` every 20 ms until it holds (true) or `limit` has passed (false).
template <class Ready> bool waitUntil(Ready&& ready, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

} // namespace vyr::window_driver

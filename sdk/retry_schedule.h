// When a request is sent again: the first retransmission 20 ms after the first
// send, each later interval 1.5 times the one before, at most 200 ms.
#pragma once

#include <chrono>

namespace vyr::sdk {

class RetrySchedule {
public:
    using Duration = std::chrono::milliseconds;

    // Time after the first send at which the next send is due; each call moves on.
    // The first call gives 0 (the first send itself).
    Duration next();

private:
    Duration due_{0};
    Duration interval_{0};
};

// Discovery is sent three times per search, at these offsets from its start.
inline constexpr std::chrono::milliseconds kDiscoverSendTimes[] = {
    std::chrono::milliseconds(0), std::chrono::milliseconds(150), std::chrono::milliseconds(400)};
// A search takes answers for this long after it started.
inline constexpr std::chrono::milliseconds kSearchAnswerWindow{3000};

} // namespace vyr::sdk

/*
 * Steps through the send offsets, returning one while preparing the next.
 */
#include "retry_schedule.h"

#include <algorithm>

namespace vyr::sdk {

namespace {
constexpr RetrySchedule::Duration kFirstInterval{20};
constexpr RetrySchedule::Duration kLongestInterval{200};
} // namespace

RetrySchedule::Duration RetrySchedule::next()
{
    const Duration at = due_;
    // Whole milliseconds, fractions dropped: 20, 30, 45, 67, 100, 150, then 200 onwards.
    interval_ = interval_.count() == 0 ? kFirstInterval
                                       : std::min(kLongestInterval, Duration(interval_.count() * 3 / 2));
    due_ += interval_;
    return at;
}

} // namespace vyr::sdk

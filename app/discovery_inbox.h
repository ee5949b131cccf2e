// Hands discovery reports from the device library's thread to the window's
// thread. The library's record is copied during the callback; the window is
// woken once per batch and takes all waiting records at once, in the order of
// the reports, so a flood of reports costs a few wake-ups, not one per report.
#pragma once

#include "korv_sdk.h"

#include <functional>
#include <mutex>
#include <vector>

namespace vyr {

class DiscoveryInbox {
public:
    // `wake` is called on the reporting thread, with the inbox locked, when the
    // first record of a batch arrives; it must only post (never run) the drain.
    explicit DiscoveryInbox(std::function<void()> wake);

    // Any thread: copies the record. Dropped once the inbox is closed.
    void deliver(const DevInfo& record);

    // Owner's thread: every waiting record, oldest first.
    std::vector<DevInfo> take();

    // Owner's thread, before the owner goes away: later deliveries are dropped
    // and `wake` is never called again. Waits for a delivery under way.
    void close();

private:
    std::mutex m_mutex;
    std::function<void()> m_wake;
    std::vector<DevInfo> m_pending;
    bool m_closed = false;
};

} // namespace vyr

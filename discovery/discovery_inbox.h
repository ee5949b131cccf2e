// Hands discovery reports from the device library's thread to the window's
// thread. The library's record is copied during the callback; the window is
// woken once per batch and takes all waiting records at once, in the order of
// the reports, so a flood of reports costs a few wake-ups, not one per report.
#pragma once

#include "korv_sdk.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vyr {

// A second address that answered a search with the identity of a terminal the
// library had already heard from another address in that search. The library
// keeps the first and sends the terminal's commands there.
struct AddressConflict {
    std::int32_t number = -1;
    std::string kept;  // dotted quad
    std::string other; // dotted quad
};

// The line the window shows for a conflict.
std::string addressConflictText(const AddressConflict& conflict);

class DiscoveryInbox {
public:
    // `wake` is called on the reporting thread, with the inbox locked, when the
    // first record of a batch arrives; it must only post (never run) the drain.
    explicit DiscoveryInbox(std::function<void()> wake);

    // Any thread: copies the record. Dropped once the inbox is closed.
    void deliver(const DevInfo& record);

    // Any thread: an address conflict found in a search. Dropped once closed.
    void deliverConflict(AddressConflict conflict);

    // Owner's thread: every waiting record, oldest first.
    std::vector<DevInfo> take();
    // Owner's thread: every waiting conflict, oldest first.
    std::vector<AddressConflict> takeConflicts();

    // Owner's thread, before the owner goes away: later deliveries are dropped
    // and `wake` is never called again. Waits for a delivery under way.
    void close();

private:
    std::mutex m_mutex;
    std::function<void()> m_wake;
    bool wakeNeeded() const; // with m_mutex held
    std::vector<DevInfo> m_pending;
    std::vector<AddressConflict> m_conflicts;
    bool m_closed = false;
};

// The inboxes that discovery may report to, by the context handed to the
// library. The library keeps that context for as long as it likes and has no
// call to stop a search; a report for a window that is gone finds nothing.
// Every window that searches (the device list, the fleet window) routes its
// reports this way.
void registerDiscoveryInbox(const void* context, std::shared_ptr<DiscoveryInbox> inbox);
// Before the owner goes: closes the inbox and forgets it (if it is still the
// one registered for the context).
void unregisterDiscoveryInbox(const void* context, const std::shared_ptr<DiscoveryInbox>& inbox);
// A DiscoveryCallback: copies the record into the inbox registered for the
// context, if there is one. Runs on the library's thread.
void deliverDiscovery(DevInfo* record, void* context);
// An AddressConflictCallback: hands the conflict to the inbox registered for
// the context, if there is one. Runs on the library's thread.
void deliverAddressConflict(std::int32_t number, const char* kept, const char* other, void* context);

} // namespace vyr

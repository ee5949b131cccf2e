/*
 * Carries discovery reports from the library's thread to the thread of the window that owns an
 * inbox. A callback looks up the inbox by its context in a registry and appends a copy under the
 * inbox's lock. The first entry after both lists were empty calls wake, and the owner then drains
 * them. No function here holds the registry lock and an inbox lock together. An owner registers
 * its inbox before it searches and unregisters it before it goes.
 */
#include "discovery_inbox.h"

#include <map>
#include <utility>

namespace vyr {

DiscoveryInbox::DiscoveryInbox(std::function<void()> wake) : m_wake(std::move(wake))
{
}

std::string addressConflictText(const AddressConflict& conflict)
{
    // The library reports a plain answer for a locked terminal from the
    // terminal's own address too: a forged datagram, not a second host.
    if (conflict.kept == conflict.other)
        return "Terminal " + std::to_string(conflict.number) + " at " + conflict.kept +
               ": an answer claiming its identity as an open terminal came from that address, though the "
               "terminal is locked: an impostor forged it. Nothing is sent to the terminal in the clear.";
    return "Terminal " + std::to_string(conflict.number) + " at " + conflict.kept + ": " + conflict.other +
           " also answered with its identity. Commands go to " + conflict.kept + " only; check " +
           conflict.other + ".";
}

// Both lists share one wake, so this must be asked before the new entry is added, and a drain must
// empty both: a conflict left behind after take() alone would keep later records from waking the
// window.
bool DiscoveryInbox::wakeNeeded() const
{
    return m_pending.empty() && m_conflicts.empty();
}

void DiscoveryInbox::deliver(const DevInfo& record)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    const bool firstOfBatch = wakeNeeded();
    m_pending.push_back(record);
    // Runs under m_mutex, so a wake that called take() itself would lock the same mutex twice.
    if (firstOfBatch && m_wake)
        m_wake();
}

void DiscoveryInbox::deliverConflict(AddressConflict conflict)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    const bool firstOfBatch = wakeNeeded();
    m_conflicts.push_back(std::move(conflict));
    if (firstOfBatch && m_wake)
        m_wake();
}

std::vector<AddressConflict> DiscoveryInbox::takeConflicts()
{
    std::vector<AddressConflict> conflicts;
    std::lock_guard lock(m_mutex);
    conflicts.swap(m_conflicts);
    return conflicts;
}

std::vector<DevInfo> DiscoveryInbox::take()
{
    std::vector<DevInfo> records;
    std::lock_guard lock(m_mutex);
    records.swap(m_pending);
    return records;
}

void DiscoveryInbox::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_pending.clear();
    m_conflicts.clear();
}

namespace {

// Never destroyed: the library's thread runs until the process ends and may
// report while the process's static objects are being destroyed.
struct InboxRegistry {
    std::mutex mutex;
    std::map<const void*, std::shared_ptr<DiscoveryInbox>> inboxes;
};

InboxRegistry& inboxRegistry()
{
    static InboxRegistry* const registry = new InboxRegistry;
    return *registry;
}

std::shared_ptr<DiscoveryInbox> inboxFor(const void* context)
{
    InboxRegistry& registry = inboxRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.inboxes.find(context);
    // The returned copy keeps the inbox alive after the registry lock is released, even if its
    // owner unregisters meanwhile; deliver then finds it closed and drops the report.
    return found == registry.inboxes.end() ? nullptr : found->second;
}

} // namespace

void registerDiscoveryInbox(const void* context, std::shared_ptr<DiscoveryInbox> inbox)
{
    InboxRegistry& registry = inboxRegistry();
    std::lock_guard lock(registry.mutex);
    registry.inboxes[context] = std::move(inbox);
}

void unregisterDiscoveryInbox(const void* context, const std::shared_ptr<DiscoveryInbox>& inbox)
{
    if (!inbox)
        return;
    // After this no report reaches the owner, and none is under way.
    inbox->close();
    InboxRegistry& registry = inboxRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.inboxes.find(context);
    // Another inbox may have been registered for the same context since; that one must stay.
    if (found != registry.inboxes.end() && found->second == inbox)
        registry.inboxes.erase(found);
}

void deliverDiscovery(DevInfo* record, void* context)
{
    if (!record)
        return;
    if (const std::shared_ptr<DiscoveryInbox> inbox = inboxFor(context))
        inbox->deliver(*record);
}

void deliverAddressConflict(std::int32_t number, const char* kept, const char* other, void* context)
{
    if (!kept || !other)
        return;
    // Copies both texts into strings, so the pointers need to last only for this call.
    if (const std::shared_ptr<DiscoveryInbox> inbox = inboxFor(context))
        inbox->deliverConflict(AddressConflict{number, kept, other});
}

} // namespace vyr

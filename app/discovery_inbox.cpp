/*
 * Queues records under one mutex that deliver, take and close share.
 */
#include "discovery_inbox.h"

#include <utility>

namespace vyr {

DiscoveryInbox::DiscoveryInbox(std::function<void()> wake) : m_wake(std::move(wake))
{
}

void DiscoveryInbox::deliver(const DevInfo& record)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    // An empty queue means no wake-up is pending. take() empties it, so the next delivery wakes
    // the owner again.
    const bool firstOfBatch = m_pending.empty();
    m_pending.push_back(record);
    if (firstOfBatch && m_wake)
        m_wake();
}

std::vector<DevInfo> DiscoveryInbox::take()
{
    std::vector<DevInfo> records;
    std::lock_guard lock(m_mutex);
    // Swapping keeps the lock short, as no records are copied.
    records.swap(m_pending);
    return records;
}

void DiscoveryInbox::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_pending.clear();
}

} // namespace vyr

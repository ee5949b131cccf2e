// Hands items from worker threads to the window's thread in batches, as the
// discovery inbox does for search reports: the owner is woken once per batch
// and takes every waiting item at once, in the order they were delivered, so a
// flood of events costs a few wake-ups, not one per event.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace vyr {

template <class T> class BatchInbox {
public:
    // `wake` runs on the delivering thread, with the inbox locked, when the
    // first item of a batch arrives; it must only post (never run) the drain.
    explicit BatchInbox(std::function<void()> wake) : m_wake(std::move(wake)) {}

    // Any thread. Dropped once the inbox is closed.
    void deliver(T item)
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        const bool firstOfBatch = m_pending.empty();
        m_pending.push_back(std::move(item));
        if (firstOfBatch && m_wake)
            m_wake();
    }

    // Owner's thread: every waiting item, oldest first.
    std::vector<T> take()
    {
        std::vector<T> items;
        std::lock_guard lock(m_mutex);
        items.swap(m_pending);
        return items;
    }

    // Owner's thread, before the owner goes: later deliveries are dropped.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_pending.clear();
    }

private:
    std::mutex m_mutex;
    std::function<void()> m_wake;
    std::vector<T> m_pending;
    bool m_closed = false;
};

} // namespace vyr

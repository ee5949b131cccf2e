#include "fleet_job.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace vyr::fleetwin {

FleetJob::FleetJob(BatchHandler onBatch, DoneHandler onDone, QObject* parent)
    : QObject(parent), m_onBatch(std::move(onBatch)), m_onDone(std::move(onDone))
{
}

FleetJob::~FleetJob()
{
    if (m_inbox)
        m_inbox->close();
    // The run cancels and waits for its workers; their events go nowhere now.
    m_run.reset();
}

bool FleetJob::start(fleet::Job job, const fleet::DeviceAccess& access, std::string& error)
{
    if (m_run) {
        error = "another action is under way";
        return false;
    }
    if (m_inbox)
        m_inbox->close();
    m_pending.clear();
    // A new inbox per run: a late event of an earlier run cannot reach this one.
    QPointer<FleetJob> self(this);
    auto inbox = std::make_shared<BatchInbox<JobEvent>>([self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                // One drain per turn of the event loop, however many
                // batches woke it: each drain has the turn's budget.
                if (self)
                    self->drainNextTurn();
            },
            Qt::QueuedConnection);
    });
    fleet::Events events;
    events.progress = [inbox](const fleet::Progress& p) { inbox->deliver(JobEvent{p, std::nullopt}); };
    events.finished = [inbox](const fleet::TerminalReport& r) { inbox->deliver(JobEvent{std::nullopt, r}); };
    m_total = job.addresses.size();
    m_finished = 0;
    m_inbox = inbox;
    m_run = fleet::Run::start(std::move(job), std::move(events), error, access);
    if (!m_run) {
        m_inbox->close();
        return false;
    }
    return true;
}

void FleetJob::cancel()
{
    if (m_run)
        m_run->cancel();
}

void FleetJob::drainNextTurn()
{
    if (m_drainDue)
        return;
    m_drainDue = true;
    QPointer<FleetJob> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_drainDue = false;
        self->drain();
    });
}

void FleetJob::drain()
{
    if (!m_inbox)
        return;
    for (JobEvent& e : m_inbox->take())
        m_pending.push_back(std::move(e));
    // A thousand terminals finishing together are shown over several turns
    // of the event loop, a few milliseconds each, not in one long stall.
    QElapsedTimer turn;
    turn.start();
    while (!m_pending.empty()) {
        if (turn.elapsed() >= kTurnBudgetMs) {
            drainNextTurn();
            return;
        }
        const std::size_t n = std::min(kSliceEvents, m_pending.size());
        std::vector<JobEvent> slice(std::make_move_iterator(m_pending.begin()),
                                    std::make_move_iterator(m_pending.begin() + static_cast<std::ptrdiff_t>(n)));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
        for (const JobEvent& e : slice) {
            if (e.report)
                ++m_finished;
        }
        if (m_onBatch)
            m_onBatch(slice);
    }
    if (m_run && m_finished >= m_total) {
        // Every terminal has its outcome: the workers are ending or gone.
        const fleet::Summary summary = m_run->wait();
        m_run.reset();
        if (m_onDone)
            m_onDone(summary);
    }
}

} // namespace vyr::fleetwin

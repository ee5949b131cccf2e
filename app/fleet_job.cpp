#include "fleet_job.h"

#include <QMetaObject>
#include <QPointer>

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
    // A new inbox per run: a late event of an earlier run cannot reach this one.
    QPointer<FleetJob> self(this);
    auto inbox = std::make_shared<BatchInbox<JobEvent>>([self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->drain();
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

void FleetJob::drain()
{
    if (!m_inbox)
        return;
    const std::vector<JobEvent> batch = m_inbox->take();
    if (batch.empty())
        return;
    for (const JobEvent& e : batch) {
        if (e.report)
            ++m_finished;
    }
    if (m_onBatch)
        m_onBatch(batch);
    if (m_run && m_finished >= m_total) {
        // Every terminal has its outcome: the workers are ending or gone.
        const fleet::Summary summary = m_run->wait();
        m_run.reset();
        if (m_onDone)
            m_onDone(summary);
    }
}

} // namespace vyr::fleetwin

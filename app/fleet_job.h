// One fleet engine run (fleet/fleet_run.h) seen from the window's thread: the
// engine's progress and outcome events, which arrive on its worker threads,
// are handed over in batches and given to the window there, so a thousand
// terminals finishing at once cost the window a few wake-ups.
#pragma once

#include "batch_inbox.h"
#include "fleet_run.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vyr::fleetwin {

// One engine event: a step under way or a terminal's outcome.
struct JobEvent {
    std::optional<fleet::Progress> progress;
    std::optional<fleet::TerminalReport> report;
};

class FleetJob : public QObject {
    Q_OBJECT
public:
    using BatchHandler = std::function<void(const std::vector<JobEvent>&)>;
    using DoneHandler = std::function<void(const fleet::Summary&)>;

    // `onBatch` gets the events on the window's thread, in the order they came;
    // `onDone` once every terminal of the job has finished.
    FleetJob(BatchHandler onBatch, DoneHandler onDone, QObject* parent = nullptr);
    ~FleetJob() override;

    // Starts the job; false with the engine's reason in `error`.
    bool start(fleet::Job job, const fleet::DeviceAccess& access, std::string& error);
    // Terminals not yet started finish as cancelled; nothing more is sent.
    void cancel();
    bool running() const { return m_run != nullptr; }

private:
    void drain();

    BatchHandler m_onBatch;
    DoneHandler m_onDone;
    std::shared_ptr<BatchInbox<JobEvent>> m_inbox;
    std::unique_ptr<fleet::Run> m_run;
    std::size_t m_total = 0;
    std::size_t m_finished = 0;
};

} // namespace vyr::fleetwin

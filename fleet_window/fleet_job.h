// One fleet engine run (fleet/fleet_run.h) seen from the window's thread: the
// engine's progress and outcome events, which arrive on its worker threads,
// are handed over in batches and given to the window there, so a thousand
// terminals finishing at once cost the window a few wake-ups.
#pragma once

#include "batch_inbox.h"
#include "fleet_run.h"

#include <QObject>

#include <deque>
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

    // The window's work per turn of its event loop: events are handed to
    // `onBatch` in slices of at most this many, and slices stop once this
    // much time has gone; the rest follow on the next turn, after the
    // input, painting and timers waiting meanwhile.
    static constexpr std::size_t kSliceEvents = 24;
    static constexpr int kTurnBudgetMs = 3;

private:
    void drain();
    // Another drain on the next turn of the event loop, unless one is due.
    void drainNextTurn();

    BatchHandler m_onBatch;
    DoneHandler m_onDone;
    std::shared_ptr<BatchInbox<JobEvent>> m_inbox;
    std::deque<JobEvent> m_pending; // taken from the inbox, not yet handed on
    bool m_drainDue = false;
    std::unique_ptr<fleet::Run> m_run;
    std::size_t m_total = 0;
    std::size_t m_finished = 0;
};

} // namespace vyr::fleetwin

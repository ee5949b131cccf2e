// The fleet window with 1000 terminals played by vyr_terminal on loopback,
// the real device library and the real fleet engine (offscreen platform):
// Search fills the table, then one CMS change is applied to every terminal
// with verification while every row shows its state. Prints the longest stall
// of the window's event loop in each phase (a 1 ms timer's longest gap, as
// bench_ui_burst measures it), and the time from each terminal's verified
// answer (its read-back returning to the engine) to its row showing "applied
// and verified": median, maximum, and for the last terminal to finish.
//
//   scripts/netns-run build/main/bench/bench_fleet_window [terminals] [at once]
#include "field_text.h"
#include "fleet_apply_dialog.h"
#include "fleet_table_model.h"
#include "fleet_window.h"
#include "played_terminals.h"
#include "terminal_values.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

pid_t startTerminals(const std::string& program, const std::string& address, unsigned count)
{
    return vyr::bench::startPlayedTerminals(
        program, {"--address", address, "--count", std::to_string(count), "--quiet"});
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The longest gap between ticks of a 1 ms timer on the window's thread; and
// the most processor time the window's thread spent between two ticks, which
// is the window's own work without the time the system gave to other
// processes and threads (on a loaded machine the two differ much).
class StallMeter {
public:
    StallMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double cpu = threadCpuMs();
            m_longest = std::max(m_longest, ms(now - m_last));
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
        });
    }
    void start()
    {
        m_longest = m_longestCpu = 0;
        m_last = Clock::now();
        m_lastCpu = threadCpuMs();
        m_ticker.start();
    }
    double stop()
    {
        m_ticker.stop();
        return std::max(m_longest, ms(Clock::now() - m_last));
    }
    double longestCpu() const { return m_longestCpu; }

private:
    QTimer m_ticker;
    Clock::time_point m_last;
    double m_lastCpu = 0;
    double m_longest = 0;
    double m_longestCpu = 0;
};

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void runFor(const std::function<bool()>& done, int limitMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done() && Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const unsigned count = argc > 1 ? unsigned(std::max(1, std::atoi(argv[1]))) : 1000;
    const int parallel = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 256) : 16;

    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    const pid_t terminals = startTerminals(VYR_TERMINAL_PATH, "127.0.2.1", count);

    // The read-backs, timed as they return to the engine.
    std::mutex mutex;
    std::map<std::string, Clock::time_point> lastAnswer;
    vyr::fleet::DeviceAccess access = vyr::fleet::realDeviceAccess();
    if (vyr::fleet::startLibrary(access) != KORV_OK) {
        std::fprintf(stderr, "the device library did not start\n");
        return 1;
    }
    const auto realQuery = access.calls.searchDeviceByIp;
    access.calls.searchDeviceByIp = [&, realQuery](const char* ip, DevInfo* info) {
        const int result = realQuery(ip, info);
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        lastAnswer[ip] = now;
        return result;
    };

    vyr::fleetwin::FleetWindow window;
    window.setAdapterSource([] {
        return vyr::AdapterList{{vyr::Adapter{"lo", {vyr::AdapterIpv4{"127.0.0.1", "255.0.0.0"}}}}};
    });
    window.setHistoryPath(dir.filePath(QStringLiteral("history.sqlite")));
    window.setDeviceAccess(access);
    window.findChild<QSpinBox*>(QStringLiteral("parallel"))->setValue(parallel);
    window.show();
    const vyr::fleetwin::FleetRows& rows = window.model()->rows();

    // Search.
    StallMeter meter;
    meter.start();
    const auto searchStart = Clock::now();
    window.search();
    runFor([&] { return rows.size() >= count; }, 15000);
    const double searchMs = ms(Clock::now() - searchStart);
    const double searchStall = meter.stop();
    std::printf("Load average %.1f on %ld processors\n", loadAverage(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("Search: %zu of %u terminals listed in %.0f ms; longest event-loop stall %.1f ms "
                "(window thread's own work between two ticks at most %.1f ms)\n",
                rows.size(), count, searchMs, searchStall, meter.longestCpu());

    // The file: the first terminal's record with another CMS port.
    DevInfo record = *rows.record(rows[0].number);
    record.stCms.usPort = 7100;
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(vyr::fleet::exportDocument(record)));
    }
    window.setFileChooser([&](const QString&, const QString&, bool) { return path; });
    window.setModalRunner([](QDialog& dialog) {
        if (auto* apply = qobject_cast<vyr::fleetwin::ApplyConfigDialog*>(&dialog)) {
            for (QCheckBox* box : apply->findChildren<QCheckBox*>())
                box->setChecked(box->objectName() == QStringLiteral("cms"));
            apply->accept();
        }
    });

    // Apply, each row's "applied and verified" timed as the view hears it.
    std::map<std::string, Clock::time_point> shown;
    QObject::connect(window.model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& first, const QModelIndex& last) {
                         const auto now = Clock::now();
                         for (int r = first.row(); r <= last.row(); ++r) {
                             const auto& row = rows[std::size_t(r)];
                             if (row.state == vyr::fleetwin::RowState::Done && !shown.count(row.address))
                                 shown[row.address] = now;
                         }
                     });
    window.selectAll();
    const auto applyStart = Clock::now();
    const double pressCpu = threadCpuMs();
    window.applyConfig();
    const double startMs = ms(Clock::now() - applyStart);
    const double startCpuMs = threadCpuMs() - pressCpu;
    // The stalls while the terminals answer, from the moment the press returned.
    meter.start();
    runFor([&] { return shown.size() >= rows.size() || !window.actionRunning(); }, 180000);
    runFor([&] { return shown.size() >= rows.size(); }, 2000);
    const double applyMs = ms(Clock::now() - applyStart);
    const double applyStall = meter.stop();

    std::vector<double> latencies;
    double lastLatency = 0;
    Clock::time_point lastAnswerAt{};
    for (const auto& [address, at] : shown) {
        std::lock_guard lock(mutex);
        const double l = ms(at - lastAnswer[address]);
        latencies.push_back(l);
        if (lastAnswer[address] > lastAnswerAt) {
            lastAnswerAt = lastAnswer[address];
            lastLatency = l;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("Apply: the press itself (file read, dialog, job start) took %.1f ms (%.1f ms of the window "
                "thread's processor time)\n",
                startMs, startCpuMs);
    std::printf(
        "Apply (cms, %d at once, verified): %zu of %zu rows verified in %.0f ms (%.0f terminals/s); "
        "longest event-loop stall after the press %.1f ms (window thread's own work between two ticks at "
        "most %.1f ms)\n",
        parallel, shown.size(), rows.size(), applyMs, shown.size() * 1000.0 / applyMs, applyStall,
        meter.longestCpu());
    if (!latencies.empty())
        std::printf("Verified answer to its row shown: median %.1f ms, max %.1f ms, last terminal %.1f ms\n",
                    latencies[latencies.size() / 2], latencies.back(), lastLatency);

    kill(terminals, SIGTERM);
    waitpid(terminals, nullptr, 0);
    return shown.size() == rows.size() && rows.size() == count ? 0 : 1;
}

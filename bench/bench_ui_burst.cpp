// A burst of 1000 discovery reports fired from another thread into the real
// device list window (offscreen platform, fake device library: no network).
// Prints the longest stall of the window's event loop during the burst and
// the time from a report's arrival to its row (median and maximum), for the
// window's batched hand-over and, for comparison, one queued call per report.
//
//   QT_QPA_PLATFORM=offscreen build/main/bench/bench_ui_burst [reports]
#include "field_text.h"
#include "sdk_calls.h"
#include "vyr_config_dlg.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

DiscoveryCallback g_callback = nullptr;
void* g_context = nullptr;

DevInfo report(int i)
{
    DevInfo info;
    std::memset(&info, 0, sizeof info);
    info.iNo = i % 128;
    vyr::putFieldText(info.stBase.szDeviceNo, "B" + std::to_string(i));
    vyr::putFieldText(info.stLocalEth.szLocalIp,
                      "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    return info;
}

enum class Mode { Batched, QueuedPerReport };
enum class Pace { Flood, Spread250ms };

struct Figures {
    double longestStallMs = 0;
    double medianLatencyMs = 0;
    double maxLatencyMs = 0;
    double totalMs = 0;
};

Figures runBurst(CVyr_ConfigDlg& window, int count, Mode mode, Pace pace)
{
    window.logic().OnBnClickedSearch(); // clears the rows; hands over the callback
    const auto n = static_cast<std::size_t>(count);
    std::vector<Clock::time_point> arrived(n);
    std::vector<Clock::time_point> listed(n);
    int rows = 0;

    QTreeWidget* list = window.m_listDev;
    const auto connection = QObject::connect(
        list->model(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
            const auto now = Clock::now();
            for (int r = first; r <= last; ++r) {
                const int i = list->topLevelItem(r)->text(1).mid(1).toInt();
                listed[std::size_t(i)] = now;
                ++rows;
            }
        });

    // A 1 ms timer on the window's thread: the longest gap between its ticks
    // is the longest the event loop was kept from running.
    std::vector<Clock::time_point> ticks;
    ticks.reserve(20000);
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks.push_back(Clock::now()); });
    ticker.start();

    const auto start = Clock::now();
    std::thread reporter([&] {
        for (int i = 0; i < count; ++i) {
            if (pace == Pace::Spread250ms)
                std::this_thread::sleep_until(start + std::chrono::microseconds(250000LL * i / count));
            DevInfo info = report(i);
            arrived[std::size_t(i)] = Clock::now();
            if (mode == Mode::Batched) {
                g_callback(&info, g_context);
            } else {
                QMetaObject::invokeMethod(
                    &window, [&window, info] { window.logic().AddDevice(&info); }, Qt::QueuedConnection);
            }
        }
    });

    QElapsedTimer limit;
    limit.start();
    while (rows < count && limit.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto end = Clock::now();
    reporter.join();
    ticker.stop();
    QObject::disconnect(connection);

    Figures f;
    f.totalMs = ms(end - start);
    Clock::time_point previous = start;
    for (const auto& tick : ticks) {
        f.longestStallMs = std::max(f.longestStallMs, ms(tick - previous));
        previous = tick;
    }
    f.longestStallMs = std::max(f.longestStallMs, ms(end - previous));
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i)
        latencies.push_back(ms(listed[std::size_t(i)] - arrived[std::size_t(i)]));
    std::sort(latencies.begin(), latencies.end());
    f.medianLatencyMs = latencies[latencies.size() / 2];
    f.maxLatencyMs = latencies.back();
    if (rows < count)
        std::printf("  (only %d of %d rows listed within 30 s)\n", rows, count);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    // The fake library: no network, only the callback of the search is kept.
    vyr::SdkCalls& sdk = vyr::sdkCalls();
    sdk.initialize = [] { return 0; };
    sdk.startWork = [] { return 0; };
    sdk.startSearchDevice = [](DiscoveryCallback callback, void* context, const char* const*) {
        g_callback = callback;
        g_context = context;
        return 0;
    };

    CVyr_ConfigDlg window;
    window.setAdapterSource([] { return vyr::AdapterList{std::vector<vyr::Adapter>{}}; });
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::printf("%d discovery reports into the device list window (%s platform)\n", count,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-26s %-8s %12s %14s %14s %10s\n", "hand-over", "pace", "stall max", "latency med",
                "latency max", "total");
    const auto print = [](const char* handOver, const char* pace, const Figures& f) {
        std::printf("%-26s %-8s %9.1f ms %11.2f ms %11.2f ms %7.1f ms\n", handOver, pace, f.longestStallMs,
                    f.medianLatencyMs, f.maxLatencyMs, f.totalMs);
    };
    // The first burst also pays for the first paint of a full list and for
    // loading the fonts' glyphs; it is shown apart.
    print("batched, cold", "flood", runBurst(window, count, Mode::Batched, Pace::Flood));
    for (Mode mode : {Mode::Batched, Mode::QueuedPerReport}) {
        for (Pace pace : {Pace::Flood, Pace::Spread250ms}) {
            for (int round = 0; round < 3; ++round) {
                print(mode == Mode::Batched ? "batched (the window's)" : "queued call per report",
                      pace == Pace::Flood ? "flood" : "250 ms", runBurst(window, count, mode, pace));
            }
        }
    }
    return 0;
}

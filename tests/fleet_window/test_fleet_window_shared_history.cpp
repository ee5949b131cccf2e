// The fleet window on a shared history server (a real PostgreSQL server the
// test starts): the server typed into the History tab's setting, every
// workstation's commands shown and narrowed by workstation, what is not yet
// shared marked, and a terminal's last outcome taken from another
// workstation's command.
#include "fake_device_library.h"
#include "fleet_window.h"
#include "history.h"
#include "pg_test_server.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

using vyr::ui::testing::FakeDeviceLibrary;
using namespace vyr::fleetwin;
using vyr::fleet::History;
using vyr::fleet::HistoryEntry;
using vyr::fleet::HistoryLocation;
using vyr::testing_support::PgTestServer;

class TestFleetWindowSharedHistory : public QObject {
    Q_OBJECT
private slots:
    void theHistoryTabShowsEveryWorkstationsCommandsFromTheServerItNames();
};

namespace {

HistoryEntry made(const char* address, const char* workstation, const char* at, const char* outcome)
{
    HistoryEntry e;
    e.address = address;
    e.command = "cms";
    e.outcome = outcome;
    e.origin = "vyrctl";
    e.workstation = workstation;
    e.at = at;
    return e;
}

// The History tab's cell in a row.
QString cell(QTableWidget* t, int row, int column)
{
    return t->item(row, column) ? t->item(row, column)->text() : QString();
}

} // namespace

void TestFleetWindowSharedHistory::theHistoryTabShowsEveryWorkstationsCommandsFromTheServerItNames()
{
    PgTestServer server;
    QVERIFY2(server.ok(), server.error().c_str());
    QTemporaryDir dir;
    {
        History owner(
            HistoryLocation{dir.filePath(QStringLiteral("owner.sqlite")).toStdString(), server.url()});
        std::string error;
        QVERIFY2(owner.migrateServer(error), error.c_str());
        QVERIFY(server.grantWorkstation());
        // Two other workstations' commands, on the server.
        History day(HistoryLocation{dir.filePath(QStringLiteral("day.sqlite")).toStdString(),
                                    server.url("vyr_workstation")});
        QVERIFY(day.record(made("127.0.1.1", "day-laptop", "2026-12-16T12:00:00.000Z", "no answer")));
        History night(HistoryLocation{dir.filePath(QStringLiteral("night.sqlite")).toStdString(),
                                      server.url("vyr_workstation")});
        QVERIFY(night.record(
            made("127.0.1.1", "night-laptop", "2026-12-16T22:00:00.000Z", "applied and verified")));
        QVERIFY(day.shareNow(error) && night.shareNow(error));
    }

    FakeDeviceLibrary sdk;
    sdk.addTerminal(makeRecord(1, "T", "127.0.1.1"));
    auto window = std::make_unique<FleetWindow>();
    window->setAdapterSource([] {
        return vyr::AdapterList{{vyr::Adapter{"lo", {vyr::AdapterIpv4{"127.0.0.1", "255.0.0.0"}}}}};
    });
    window->setHistoryPath(dir.filePath(QStringLiteral("window.sqlite")));
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("historyTable"));
    auto* problem = window->findChild<QLabel*>(QStringLiteral("historyProblem"));

    // Alt+H, then Alt+G: the server setting. A URL with a password is refused.
    QTest::keyClick(window.get(), Qt::Key_H, Qt::AltModifier);
    QTest::keyClick(window.get(), Qt::Key_G, Qt::AltModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("postgresql://tech:hunter2@db/vyr_history"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY2(problem->text().contains(QStringLiteral("carries a password")), qPrintable(problem->text()));
    QVERIFY(!problem->text().contains(QStringLiteral("hunter2")));
    QCOMPARE(table->rowCount(), 0);

    // The right one: both workstations' commands, newest first, shared.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(server.url("vyr_workstation")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(table->rowCount(), 2);
    QCOMPARE(cell(table, 0, 8), QStringLiteral("night-laptop"));
    QCOMPARE(cell(table, 1, 8), QStringLiteral("day-laptop"));
    QCOMPARE(cell(table, 0, 9), QStringLiteral("yes"));

    // By workstation.
    QTest::keyClick(window.get(), Qt::Key_K, Qt::AltModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("day-laptop"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(cell(table, 0, 6), QStringLiteral("no answer"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);

    // The terminal found by a search shows the night shift's outcome as its last.
    window->findChild<QPushButton*>(QStringLiteral("search"))->click();
    std::thread library([&] {
        DevInfo info = makeRecord(1, "T", "127.0.1.1");
        sdk.callback(&info, sdk.context);
    });
    library.join();
    QAbstractItemModel* rows = window->table()->model();
    QTRY_COMPARE(rows->rowCount(), 1);
    QTRY_VERIFY(
        rows->index(0, 7).data().toString().startsWith(QStringLiteral("applied and verified (night-laptop")));

    // The server away: this window's record waits, marked, and is shared once it is back.
    QVERIFY(server.stop());
    {
        History local(HistoryLocation{dir.filePath(QStringLiteral("window.sqlite")).toStdString(),
                                      server.url("vyr_workstation")});
        QVERIFY(local.record(made("127.0.1.1", "this-one", "2026-12-16T23:00:00.000Z", "done")));
    }
    QTest::keyClick(window.get(), Qt::Key_K, Qt::AltModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(table->rowCount(), 1); // this workstation's own only, while the server is away
    QCOMPARE(cell(table, 0, 9), QStringLiteral("not yet"));
    QTRY_VERIFY2(problem->text().contains(QStringLiteral("sent when")), qPrintable(problem->text()));
    QVERIFY(server.start());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(table->rowCount(), 3);
    QCOMPARE(cell(table, 0, 9), QStringLiteral("yes"));

    // The setting is kept for the next run.
    window->close();
    QSettings settings(QStringLiteral("Vyr_Config"), QStringLiteral("Vyr_Config"));
    QCOMPARE(settings.value(QStringLiteral("fleet/historyServer")).toString(),
             QString::fromStdString(server.url("vyr_workstation")));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    TestFleetWindowSharedHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_fleet_window_shared_history.moc"

// End to end: the device list window's "Fleet…", the fleet window, the real
// device library and twenty terminals played by vyr_terminal, in a network
// namespace of the test's own. Search, select all, a config.xml with one
// section picked, a preview naming exactly the fields that differ, the apply
// with every row verified and every terminal holding the values; then an apply
// cancelled half way: the rest never sent, and the history tab names exactly
// the terminals that were. Skipped when not in a private network.
#include "csv_reader.h"
#include "field_text.h"
#include "fleet_apply_dialog.h"
#include "fleet_run.h"
#include "fleet_table_model.h"
#include "fleet_window.h"
#include "message_box.h"
#include "private_network.h"
#include "sdk_calls.h"
#include "terminal_process.h"
#include "terminal_values.h"
#include "vyr_config_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using vyr::fleetwin::ApplyConfigDialog;
using vyr::fleetwin::FleetWindow;
using vyr::testing_support::ChildProcess;
using vyr::testing_support::TempDir;

namespace {

constexpr int kTerminalCount = 20;

std::string& skipReason()
{
    static std::string why;
    return why;
}

QString address(int i)
{
    return QStringLiteral("127.0.1.%1").arg(i);
}

// The terminal's CMS port as the terminal itself now says (a query through
// the real library).
int cmsPortOf(const QString& addr)
{
    DevInfo info{};
    if (vyr::sdkCalls().searchDeviceByIp(addr.toLatin1().constData(), &info) != 0)
        return -1;
    return info.stCms.usPort;
}

} // namespace

class TestFleetWindowE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchSelectAllApplyVerified();
    void cancelHalfWaySendsNoMore();

private:
    template <class T> T* find(const char* name) const { return m_fleet->findChild<T*>(QLatin1String(name)); }
    void press(QWidget* w) const
    {
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Space);
    }
    // The rows as shown: address -> last outcome column.
    std::map<QString, QString> outcomes() const
    {
        std::map<QString, QString> out;
        QAbstractItemModel* m = m_fleet->table()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out[m->index(r, 0).data().toString()] = m->index(r, 7).data().toString();
        return out;
    }
    int rowsShowing(const QString& outcome) const
    {
        int n = 0;
        for (const auto& [a, o] : outcomes())
            n += o == outcome;
        return n;
    }
    // A config.xml exported from terminal 1's record with a new CMS address and port.
    QString writeConfig(const char* name, const char* cmsIp, int port);
    // The apply dialog as a person goes through it: only CMS ticked, Preview,
    // then Apply. Returns the preview's text.
    void runApplyDialog(ApplyConfigDialog& dialog);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TempDir> m_terminalDir;
    std::unique_ptr<ChildProcess> m_terminals;
    std::unique_ptr<CVyr_ConfigDlg> m_list;
    FleetWindow* m_fleet = nullptr;
    QString m_chosenFile;
    QString m_previewText;
    QStringList m_messages;
};

void TestFleetWindowE2e::initTestCase()
{
    if (!skipReason().empty())
        QSKIP(skipReason().c_str());
    m_dir = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir->path());
    vyr::setMessageSink(
        [this](QWidget*, const QString& text, QMessageBox::Icon) { m_messages.append(text); });
    m_terminalDir = std::make_unique<TempDir>();
    m_terminals = std::make_unique<ChildProcess>();
    QVERIFY2(m_terminals->start({vyr::testing_support::terminalProgram(), "--address", "127.0.1.1", "--count",
                                 std::to_string(kTerminalCount), "--quiet"},
                                m_terminalDir->path()),
             m_terminals->error().c_str());
    QVERIFY2(m_terminals->waitForOutput("vyr_terminal: ready", 5s), m_terminals->errors().c_str());

    // The device list window starts the library; "Fleet…" opens the fleet window.
    m_list = std::make_unique<CVyr_ConfigDlg>();
    m_list->show();
    QVERIFY(QTest::qWaitForWindowActive(m_list.get()));
    press(m_list->control(CVyr_ConfigDlg::kFleetButtonId));
    m_fleet = m_list->fleetWindow();
    QVERIFY(m_fleet);
    QVERIFY(QTest::qWaitForWindowExposed(m_fleet));
    m_fleet->setHistoryPath(m_dir->filePath(QStringLiteral("history.sqlite")));
    m_fleet->setFileChooser([this](const QString&, const QString& suggested, bool save) {
        return save ? m_dir->filePath(suggested) : m_chosenFile;
    });
    m_fleet->setModalRunner([this](QDialog& dialog) {
        if (auto* apply = qobject_cast<ApplyConfigDialog*>(&dialog))
            runApplyDialog(*apply);
    });
}

void TestFleetWindowE2e::cleanupTestCase()
{
    m_list.reset();
    vyr::setMessageSink({});
    if (m_terminals)
        m_terminals->stop();
}

QString TestFleetWindowE2e::writeConfig(const char* name, const char* cmsIp, int port)
{
    FleetWindow* f = m_fleet;
    const auto row = f->model()->rows().findAddress("127.0.1.1");
    if (!row)
        return {};
    DevInfo record = *f->model()->rows().record(f->model()->rows()[*row].number);
    vyr::putFieldText(record.stCms.szIp, cmsIp);
    record.stCms.usPort = static_cast<std::uint16_t>(port);
    const QString path = m_dir->filePath(QLatin1String(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QByteArray::fromStdString(vyr::fleet::exportDocument(record)));
    return path;
}

void TestFleetWindowE2e::runApplyDialog(ApplyConfigDialog& dialog)
{
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Every section of the file is offered, ticked; all but CMS are cleared
    // with Space, as a person does.
    for (const char* name : {"base", "eth", "netmode", "wifi", "mobile", "osd"}) {
        auto* box = dialog.findChild<QCheckBox*>(QLatin1String(name));
        QVERIFY2(box && box->isChecked(), name);
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(!box->isChecked());
    }
    QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("cms"))->isChecked());

    QTest::keyClick(&dialog, Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.previewText().contains(QStringLiteral("(end of preview)")), 10000);
    m_previewText = dialog.previewText();

    auto* apply = dialog.findChild<QPushButton*>(QStringLiteral("apply"));
    apply->setFocus(Qt::TabFocusReason);
    QTest::keyClick(apply, Qt::Key_Space);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestFleetWindowE2e::searchSelectAllApplyVerified()
{
    // Search: every played terminal, one row each.
    QTest::keyClick(m_fleet, Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(int(m_fleet->model()->rows().size()), kTerminalCount, 8000);
    for (int i = 1; i <= kTerminalCount; ++i)
        QVERIFY(outcomes().count(address(i)));
    // Each row carries its identity: eight digits shown, the whole in the tooltip.
    const QModelIndex identity = m_fleet->table()->model()->index(0, 4);
    QCOMPARE(identity.data(Qt::ToolTipRole).toString().size(), 32);
    QCOMPARE(identity.data().toString(), identity.data(Qt::ToolTipRole).toString().left(8) + QChar(0x2026));

    press(find<QPushButton>("selectAll"));

    // Live states: the commands are held until the rows have shown them
    // being sent, and the read-backs until the rows have shown them verifying.
    struct Gate {
        std::atomic<bool> sendHeld{false}, sendReleased{false};
        std::atomic<bool> verifyHeld{false}, verifyReleased{false};
    };
    auto gate = std::make_shared<Gate>();
    vyr::fleet::DeviceAccess access = vyr::fleet::realDeviceAccess();
    const auto realConfig = access.calls.configDevice;
    const auto realQuery = access.calls.searchDeviceByIp;
    const auto waitFor = [](const std::atomic<bool>& flag) {
        for (int i = 0; i < 1000 && !flag; ++i)
            std::this_thread::sleep_for(10ms);
    };
    access.calls.configDevice = [gate, realConfig, waitFor](DevConfigCmd* cmd, int reserved) {
        gate->sendHeld = true;
        waitFor(gate->sendReleased);
        return realConfig(cmd, reserved);
    };
    // Once the commands go, the eight workers' next queries are their read-backs.
    access.calls.searchDeviceByIp = [gate, realQuery, waitFor](const char* ip, DevInfo* info) {
        if (gate->sendReleased) {
            gate->verifyHeld = true;
            waitFor(gate->verifyReleased);
        }
        return realQuery(ip, info);
    };
    m_chosenFile = writeConfig("cms-7001.xml", "10.9.9.9", 7001);
    QVERIFY(!m_chosenFile.isEmpty());
    m_fleet->setDeviceAccess(access);
    QTest::keyClick(m_fleet, Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY2(!m_previewText.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));

    // The preview named exactly the two fields that differ, for every terminal.
    const QStringList lines = m_previewText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), kTerminalCount + 1);
    for (int i = 1; i <= kTerminalCount; ++i) {
        const QString prefix = address(i) + QStringLiteral(" (");
        const auto line =
            std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
        QVERIFY2(line != lines.end(), qPrintable(prefix));
        QVERIFY2(line->endsWith(QStringLiteral("): cms.ip 10.20.30.40 → 10.9.9.9, cms.port 6608 → 7001")),
                 qPrintable(*line));
    }
    // The preview sent nothing.
    QCOMPARE(cmsPortOf(address(7)), 6608);

    // While the commands are held: eight rows sending (eight at once), the
    // others waiting; the window answers all the while.
    QTRY_COMPARE_WITH_TIMEOUT(rowsShowing(QStringLiteral("sending cms")), 8, 10000);
    QCOMPARE(rowsShowing(QStringLiteral("waiting")), kTerminalCount - 8);
    QVERIFY(find<QPushButton>("cancel")->isEnabled());
    QVERIFY(find<QLabel>("counts")->text().contains(QStringLiteral("Apply: 0 of 20 finished")));
    gate->sendReleased = true;
    QTRY_COMPARE_WITH_TIMEOUT(rowsShowing(QStringLiteral("verifying")), 8, 10000);
    gate->verifyReleased = true;

    QTRY_COMPARE_WITH_TIMEOUT(rowsShowing(QStringLiteral("applied and verified")), kTerminalCount, 20000);
    QVERIFY(find<QPushButton>("applyConfig")->isEnabled());
    QVERIFY(!find<QPushButton>("cancel")->isEnabled());
    QVERIFY(find<QLabel>("counts")->text().contains(
        QStringLiteral("Apply: 20 of 20 finished, 20 done, 0 failed")));
    m_fleet->setDeviceAccess(vyr::fleet::realDeviceAccess());

    // The terminals hold the values.
    for (int i = 1; i <= kTerminalCount; ++i)
        QCOMPARE(cmsPortOf(address(i)), 7001);

    // The table exported and read back says the same.
    press(find<QPushButton>("exportCsv"));
    QFile csv(m_dir->filePath(QStringLiteral("terminals.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const auto records = readCsv(csv.readAll().toStdString());
    QCOMPARE(int(records.size()), kTerminalCount + 1);
    for (std::size_t r = 1; r < records.size(); ++r)
        QCOMPARE(QString::fromStdString(records[r][7]), QStringLiteral("applied and verified"));
}

void TestFleetWindowE2e::cancelHalfWaySendsNoMore()
{
    // One terminal at a time; the eleventh terminal's command is held until
    // Cancel has been pressed, so "half way" is exact.
    QSpinBox* parallel = find<QSpinBox>("parallel");
    parallel->setFocus();
    parallel->selectAll();
    QTest::keyClicks(parallel, QStringLiteral("1"));
    QTest::keyClick(parallel, Qt::Key_Tab);
    QCOMPARE(parallel->value(), 1);

    struct Gate {
        std::mutex mutex;
        std::set<int> terminals;
        std::atomic<bool> reached{false};
        std::atomic<bool> released{false};
    };
    auto gate = std::make_shared<Gate>();
    vyr::fleet::DeviceAccess access = vyr::fleet::realDeviceAccess();
    const auto realConfig = access.calls.configDevice;
    access.calls.configDevice = [gate, realConfig](DevConfigCmd* cmd, int reserved) {
        bool hold = false;
        {
            std::lock_guard lock(gate->mutex);
            hold = gate->terminals.insert(cmd->iNo).second && gate->terminals.size() == 11;
        }
        if (hold) {
            gate->reached = true;
            for (int i = 0; i < 500 && !gate->released; ++i)
                std::this_thread::sleep_for(10ms);
        }
        return realConfig(cmd, reserved);
    };
    m_fleet->setDeviceAccess(access);

    m_chosenFile = writeConfig("cms-7002.xml", "10.9.9.9", 7002);
    press(find<QPushButton>("applyConfig"));
    QTRY_VERIFY_WITH_TIMEOUT(gate->reached.load(), 20000);
    QPushButton* cancel = find<QPushButton>("cancel");
    QVERIFY(cancel->isEnabled());
    press(cancel);
    gate->released = true;
    QTRY_VERIFY_WITH_TIMEOUT(!cancel->isEnabled(), 10000);
    m_fleet->setDeviceAccess(vyr::fleet::realDeviceAccess());

    // Eleven went (the held one was already on its way, and is read back
    // like the others), nine never did: their rows say so and their
    // terminals hold the earlier value.
    QCOMPARE(rowsShowing(QStringLiteral("cancelled")), 9);
    QCOMPARE(rowsShowing(QStringLiteral("applied and verified")), 11);
    std::set<QString> sent, cancelled;
    for (const auto& [a, o] : outcomes())
        (o == QStringLiteral("cancelled") ? cancelled : sent).insert(a);
    for (const QString& a : cancelled)
        QCOMPARE(cmsPortOf(a), 7001);
    for (const QString& a : sent)
        QCOMPARE(cmsPortOf(a), 7002);
    QVERIFY(find<QLabel>("counts")->text().contains(QStringLiteral("9 cancelled")));

    // The history tab says which: a "cms" entry with port 7002 for exactly the
    // terminals that took it, and none for the others.
    m_fleet->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_fleet));
    QTest::keyClick(m_fleet, Qt::Key_H, Qt::AltModifier);
    QTRY_COMPARE(find<QTabWidget>("tabs")->currentIndex(), 1);
    auto* history = find<QTableWidget>("historyTable");
    QTRY_VERIFY(history->rowCount() > 0);
    std::set<QString> sent7002;
    for (int r = 0; r < history->rowCount(); ++r) {
        if (history->item(r, 5)->text().contains(QStringLiteral("port=7002")))
            sent7002.insert(history->item(r, 1)->text());
    }
    QCOMPARE(sent7002, sent);
    // Newest first.
    QVERIFY(history->item(0, 0)->text() >= history->item(history->rowCount() - 1, 0)->text());
    QVERIFY(history->item(0, 5)->text().contains(QStringLiteral("port=7002")));
}

int main(int argc, char** argv)
{
    // Before any thread exists: a network namespace of our own, or why not.
    skipReason() = vyr::testing_support::enterPrivateNetwork();
    QApplication app(argc, argv);
    TestFleetWindowE2e test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_fleet_window_e2e.moc"

// End to end: the editor, the real device library and real vyr_terminal
// processes. A search on loopback finds the terminals; the editor opened on one
// of them changes its Wi-Fi network name, asks it with the console, and resets
// it; an address typed fluently and passwords edited by a key or two reach a
// terminal's stored parameters as typed. Runs only in a private network namespace of its own (skipped
// elsewhere).
#include "config_dev_dlg.h"
#include "editor_test_support.h"
#include "ip_address_edit.h"
#include "private_network.h"
#include "sdk_calls.h"
#include "status_line.h"
#include "terminal_process.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using editor_test::shown;
using vyr::testing_support::ChildProcess;
using vyr::testing_support::TempDir;

namespace {

constexpr int kTerminalCount = 3;
const char* const kAddresses[kTerminalCount] = {"127.0.20.1", "127.0.20.2", "127.0.20.3"};

struct SearchLog {
    std::mutex mutex;
    std::vector<DevInfo> reports;
};

// Called on the library's receiver thread: the record is the library's, copied here.
void collectReport(DevInfo* info, void* context)
{
    auto* log = static_cast<SearchLog*>(context);
    std::lock_guard lock(log->mutex);
    log->reports.push_back(*info);
}

bool sameParameters(const DevInfo& a, const DevInfo& b)
{
    return std::memcmp(reinterpret_cast<const char*>(&a) + 4, reinterpret_cast<const char*>(&b) + 4,
                       sizeof(DevInfo) - 4) == 0;
}

std::string& skipReason()
{
    static std::string why;
    return why;
}

} // namespace

class TestEditorE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void wifiSetThenQueryThenResetAll();
    void typedAddressAndPasswordEditsReachTheTerminal();

private:
    // The terminal's parameters as a query by address reports them.
    bool query(const char* address, DevInfo& info)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::memset(&info, 0, sizeof info);
            if (vyr::sdkCalls().searchDeviceByIp(address, &info) == 0)
                return true;
        }
        return false;
    }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ChildProcess> m_terminals;
};

void TestEditorE2e::initTestCase()
{
    if (!skipReason().empty())
        QSKIP(skipReason().c_str());
    m_dir = std::make_unique<TempDir>();
    m_terminals = std::make_unique<ChildProcess>();
    QVERIFY2(m_terminals->start({vyr::testing_support::terminalProgram(), "--address", kAddresses[0],
                                 "--count", std::to_string(kTerminalCount), "--quiet"},
                                m_dir->path()),
             m_terminals->error().c_str());
    QVERIFY2(m_terminals->waitForOutput("vyr_terminal: ready", 5s), m_terminals->errors().c_str());
    QCOMPARE(vyr::sdkCalls().initialize(), 0);
    QCOMPARE(vyr::sdkCalls().startWork(), 0);
}

void TestEditorE2e::cleanupTestCase()
{
    if (m_terminals)
        m_terminals->stop();
}

void TestEditorE2e::wifiSetThenQueryThenResetAll()
{
    // Search the loopback network, as the device list window does.
    SearchLog log;
    const char* const broadcasts[] = {"127.255.255.255", nullptr};
    QCOMPARE(vyr::sdkCalls().startSearchDevice(collectReport, &log, broadcasts), 0);
    const auto reportCount = [&log] {
        std::lock_guard lock(log.mutex);
        return log.reports.size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(reportCount(), std::size_t(kTerminalCount), 3000);

    // The slot the editor is opened on (the window's DeviceTable keeps one such copy).
    DevInfo slot;
    {
        std::lock_guard lock(log.mutex);
        slot = log.reports.back();
    }
    const char* address = nullptr;
    for (const char* candidate : kAddresses) {
        DevInfo asked;
        QVERIFY2(query(candidate, asked), candidate);
        if (asked.iNo == slot.iNo) {
            address = candidate;
            QVERIFY(sameParameters(asked, slot));
        }
    }
    QVERIFY2(address, "no terminal answered with the searched number");
    const DevInfo factory = slot;

    editor_test::MessageCatcher catcher;
    CConfigDevDlg dlg;
    dlg.SetDevInfo(&slot);
    dlg.OnInitDialog();
    QCOMPARE(shown(dlg, 1009), QString::number(slot.iNo));

    // Change the network name and apply the Wifi section.
    const QString newSsid = QStringLiteral("e2e-ssid-%1").arg(slot.iNo);
    dlg.controlAs<QLineEdit>(1032)->setText(newSsid);
    dlg.controlAs<QPushButton>(1034)->click();

    DevInfo after;
    QVERIFY(query(address, after));
    // Everything else the editor sent is what it showed, so only the name changed:
    // in the access-point set in work mode 2, in the station set otherwise.
    DevInfo expected = factory;
    char* ssidField = factory.stWifi.ucWorkMode == 2 ? expected.szApSsid : expected.stWifi.szSsid;
    std::memset(ssidField, 0, 32);
    std::memcpy(ssidField, newSsid.toLocal8Bit().constData(), newSsid.size());
    QVERIFY(sameParameters(after, expected));

    // A new editor on the queried record shows the new name.
    CConfigDevDlg reopened;
    reopened.SetDevInfo(&after);
    reopened.OnInitDialog();
    QCOMPARE(shown(reopened, 1032), newSsid);

    // The console's default query is answered, and the answer knows the new name.
    dlg.controlAs<QPushButton>(1071)->click();
    QVERIFY2(shown(dlg, 1069).contains(newSsid), qPrintable(shown(dlg, 1069)));

    // Reset All brings the factory parameters back.
    dlg.controlAs<QPushButton>(1064)->click();
    DevInfo reset;
    QVERIFY(query(address, reset));
    QVERIFY(sameParameters(reset, factory));
    QVERIFY(catcher.messages.isEmpty());
}

void TestEditorE2e::typedAddressAndPasswordEditsReachTheTerminal()
{
    const char* address = kAddresses[1];
    DevInfo slot;
    QVERIFY(query(address, slot));
    const bool apSet = slot.stWifi.ucWorkMode == 2;
    const QByteArray wifiPassword(apSet ? slot.szApPasswd : slot.stWifi.szPasswd);
    const QByteArray dialPassword(slot.stMobileNet.szUserPasswd);
    QVERIFY(!wifiPassword.isEmpty() && !dialPassword.isEmpty());

    editor_test::MessageCatcher catcher;
    CConfigDevDlg dlg;
    dlg.SetDevInfo(&slot);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));

    // CMS IP: double-click its first field and type the address in one go.
    QLineEdit* firstField = dlg.controlAs<vyr::IpAddressEdit>(1018)->field(0);
    QTest::mouseClick(firstField, Qt::LeftButton);
    QTest::mouseDClick(firstField, Qt::LeftButton);
    for (QChar c : QStringLiteral("10.20.1.2"))
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
    dlg.controlAs<QPushButton>(1020)->click();
    // The status line names the terminal's address, as the library holds it.
    auto* status = dlg.findChild<vyr::StatusLine*>();
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("CMS Set to %1: applied.").arg(QLatin1String(address)));

    // One character added to the Wi-Fi password, one taken off the dial-up one.
    auto* wifi = dlg.controlAs<QLineEdit>(1033);
    QTest::mouseClick(wifi, Qt::LeftButton);
    QTest::keyClick(wifi, Qt::Key_End);
    QTest::keyClicks(wifi, QStringLiteral("9"));
    dlg.controlAs<QPushButton>(1034)->click();
    auto* dial = dlg.controlAs<QLineEdit>(1041);
    QTest::mouseClick(dial, Qt::LeftButton);
    QTest::keyClick(dial, Qt::Key_End);
    QTest::keyClick(dial, Qt::Key_Backspace);
    dlg.controlAs<QPushButton>(1042)->click();

    DevInfo after;
    QVERIFY(query(address, after));
    QCOMPARE(QByteArray(after.stCms.szIp), QByteArray("10.20.1.2"));
    QCOMPARE(QByteArray(apSet ? after.szApPasswd : after.stWifi.szPasswd), wifiPassword + "9");
    QCOMPARE(QByteArray(after.stMobileNet.szUserPasswd), dialPassword.chopped(1));
    QVERIFY(catcher.messages.isEmpty());

    dlg.controlAs<QPushButton>(1064)->click(); // back to the factory parameters
    dlg.reject();
}

int main(int argc, char** argv)
{
    // Before any thread exists: move into a network namespace of our own, or
    // learn why the test must not run here.
    skipReason() = vyr::testing_support::enterPrivateNetwork();
    QApplication app(argc, argv);
    TestEditorE2e test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_editor_e2e.moc"

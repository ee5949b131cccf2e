// End to end: the device list window, the real device library and real
// vyr_terminal processes, in a network namespace of the test's own with only
// loopback. Search over the system's adapters lists every terminal once, newest
// first; Query of one address adds its row and its summary; a query nobody
// answers adds nothing. Skipped when not in a private network.
#include "field_text.h"
#include "ip_address_edit.h"
#include "private_network.h"
#include "sdk_calls.h"
#include "status_line.h"
#include "terminal_process.h"
#include "value_forms.h"
#include "vyr_config_dlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using vyr::testing_support::ChildProcess;
using vyr::testing_support::TempDir;

namespace {

constexpr int kTerminalCount = 4;
const char* const kFirstAddress = "127.0.1.1";

std::string& skipReason()
{
    static std::string why;
    return why;
}

// The order in which the library reported terminals to the window: the real
// StartSearchDevice is given a callback that notes each number and then hands
// the record to the window's own callback.
struct ReportOrder {
    std::mutex mutex;
    std::vector<int> numbers;
    DiscoveryCallback windowCallback = nullptr;
};
ReportOrder g_order;

void notingCallback(DevInfo* info, void* context)
{
    {
        std::lock_guard lock(g_order.mutex);
        g_order.numbers.push_back(info->iNo);
    }
    g_order.windowCallback(info, context);
}

} // namespace

class TestDeviceListE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchListsEveryTerminalNewestFirst();
    void queryAddsRowAndSummary();
    void unansweredQueryAddsNothing();

private:
    QStringList column(int c) const
    {
        QStringList texts;
        for (int i = 0; i < m_window->m_listDev->topLevelItemCount(); ++i)
            texts.append(m_window->m_listDev->topLevelItem(i)->text(c));
        return texts;
    }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ChildProcess> m_terminals;
    std::unique_ptr<CVyr_ConfigDlg> m_window;
};

void TestDeviceListE2e::initTestCase()
{
    if (!skipReason().empty())
        QSKIP(skipReason().c_str());
    m_dir = std::make_unique<TempDir>();
    m_terminals = std::make_unique<ChildProcess>();
    QVERIFY2(m_terminals->start({vyr::testing_support::terminalProgram(), "--address", kFirstAddress,
                                 "--count", std::to_string(kTerminalCount), "--quiet"},
                                m_dir->path()),
             m_terminals->error().c_str());
    QVERIFY2(m_terminals->waitForOutput("vyr_terminal: ready", 5s), m_terminals->errors().c_str());

    vyr::SdkCalls& sdk = vyr::sdkCalls();
    const auto realSearch = vyr::realSdkCalls().startSearchDevice;
    sdk.startSearchDevice = [realSearch](DiscoveryCallback callback, void* context, const char* const* list) {
        g_order.windowCallback = callback;
        return realSearch(&notingCallback, context, list);
    };
    // The window starts the library itself, and searches the system's adapters.
    m_window = std::make_unique<CVyr_ConfigDlg>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDeviceListE2e::cleanupTestCase()
{
    m_window.reset();
    vyr::sdkCalls() = vyr::realSdkCalls();
    if (m_terminals)
        m_terminals->stop();
}

void TestDeviceListE2e::searchListsEveryTerminalNewestFirst()
{
    QTest::mouseClick(m_window->control(1000), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_listDev->topLevelItemCount(), kTerminalCount, 5000);
    // Each terminal once per search, however long one waits.
    QTest::qWait(1500);
    QCOMPARE(m_window->m_listDev->topLevelItemCount(), kTerminalCount);

    QStringList reported;
    {
        std::lock_guard lock(g_order.mutex);
        for (auto it = g_order.numbers.rbegin(); it != g_order.numbers.rend(); ++it)
            reported.append(QString::number(*it));
    }
    QCOMPARE(column(0), reported);

    std::set<QString> addresses;
    for (const QString& address : column(2))
        addresses.insert(address);
    std::set<QString> expected;
    for (int i = 1; i <= kTerminalCount; ++i)
        expected.insert(QStringLiteral("127.0.1.%1").arg(i));
    QCOMPARE(addresses, expected);
    for (const QString& number : column(0)) {
        QVERIFY(m_window->hasRecord(number.toInt()));
        QCOMPARE(
            QString::fromLocal8Bit(vyr::readFieldText(m_window->record(number.toInt())->stBase.szDeviceNo)),
            column(1).at(column(0).indexOf(number)));
    }

    // A second search clears the rows and lists the terminals again, with the same numbers.
    const QStringList firstNumbers = column(0);
    const std::set<QString> numbers(firstNumbers.begin(), firstNumbers.end());
    QTest::mouseClick(m_window->control(1000), Qt::LeftButton);
    QCOMPARE(m_window->m_listDev->topLevelItemCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_listDev->topLevelItemCount(), kTerminalCount, 5000);
    const QStringList secondNumbers = column(0);
    QCOMPARE(std::set<QString>(secondNumbers.begin(), secondNumbers.end()), numbers);
}

void TestDeviceListE2e::queryAddsRowAndSummary()
{
    const int rowsBefore = m_window->m_listDev->topLevelItemCount();
    // The address typed in one go over the selected first field, as a person
    // does: the "." after "127" must not skip a field.
    QLineEdit* firstField = m_window->m_ipDevice->field(0);
    QTest::mouseClick(firstField, Qt::LeftButton);
    QTest::mouseDClick(firstField, Qt::LeftButton);
    for (QChar c : QStringLiteral("127.0.1.2"))
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
    QTest::mouseClick(m_window->control(1001), Qt::LeftButton);

    QCOMPARE(m_window->m_listDev->topLevelItemCount(), rowsBefore + 1);
    QTreeWidgetItem* top = m_window->m_listDev->topLevelItem(0);
    QCOMPARE(top->text(2), QStringLiteral("127.0.1.2"));
    const DevInfo* slot = m_window->record(top->text(0).toInt());
    QVERIFY(slot);
    const QString summary = m_window->m_editSummary->toPlainText();
    const QString expectedStart =
        QStringLiteral("----base info----:\nDevNo:") + top->text(1) + QStringLiteral("\nDevicePlate:") +
        QString::fromLocal8Bit(vyr::readFieldText(slot->stBase.szLicensePlate)) + QStringLiteral("\n");
    QVERIFY2(summary.startsWith(expectedStart), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("\nCenterPort:%1\n").arg(slot->stCms.usPort)),
             qPrintable(summary));
    QCOMPARE(summary.count(QStringLiteral("----cms info----:")), 1);
    QCOMPARE(m_window->findChild<vyr::StatusLine*>()->text(),
             QStringLiteral("Query to 127.0.1.2: a terminal answered."));
}

void TestDeviceListE2e::unansweredQueryAddsNothing()
{
    const int rowsBefore = m_window->m_listDev->topLevelItemCount();
    const QString summaryBefore = m_window->m_editSummary->toPlainText();
    m_window->m_ipDevice->setAddress(vyr::hostAddressFromText("127.0.1.200"));
    QTest::mouseClick(m_window->control(1001), Qt::LeftButton);
    QCOMPARE(m_window->m_listDev->topLevelItemCount(), rowsBefore);
    QCOMPARE(m_window->m_editSummary->toPlainText(), summaryBefore);
    // ... but the status line says that nobody answered, and where.
    auto* status = m_window->findChild<vyr::StatusLine*>();
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("Query to 127.0.1.200: no terminal answered at 127.0.1.200."));
}

int main(int argc, char** argv)
{
    // Before any thread exists: a network namespace of our own, or why not.
    skipReason() = vyr::testing_support::enterPrivateNetwork();
    QApplication app(argc, argv);
    TestDeviceListE2e test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_device_list_e2e.moc"

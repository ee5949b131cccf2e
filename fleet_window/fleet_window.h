// The fleet window: every terminal of the depot in one table, filled by
// Search (through the same discovery hand-over as the device list window), by
// addresses typed in and by an inventory; the terminals ticked in it are what
// the actions work on. A top-level window of its own, not modal.
//
// Where the code lives:
//   fleet_window.cpp          the controls, the table, Search, adding, the filter and selection, settings
//   fleet_rows.h              the rows without widgets (cells, filter, sort, CSV)
//   fleet_table_model.h       the rows as a Qt model and the filtering proxy
#pragma once

#include "broadcast_addresses.h"
#include "device_access.h"
#include "korv_sdk.h"
#include "sections.h"
#include "terminal_passwords.h"

#include <QWidget>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;

namespace vyr {
class DiscoveryInbox;
namespace fleet {
class History;
struct Inventory;
struct Job;
struct Progress;
struct TerminalReport;
struct Summary;
} // namespace fleet
} // namespace vyr

namespace vyr::fleetwin {

class FleetTableModel;
class FleetFilterProxy;
class FleetJob;
class ApplyConfigDialog;
struct FleetRow;
struct JobEvent;

class FleetWindow : public QWidget {
    Q_OBJECT
public:
    explicit FleetWindow(QWidget* parent = nullptr);
    ~FleetWindow() override;

    // Where Search gets the adapter list (the system's by default).
    void setAdapterSource(AdapterSource source);

    // How the editor and other dialogs are run (exec() by default; tests look
    // at the dialog instead of running a modal loop).
    using ModalRunner = std::function<void(QDialog&)>;
    void setModalRunner(ModalRunner runner);

    // Where a file is asked for: (caption, suggested name, saving?) -> path,
    // empty when the user gives up. A file dialog by default.
    using FileChooser = std::function<QString(const QString& caption, const QString& suggested, bool save)>;
    void setFileChooser(FileChooser chooser);

    // The device library as the engine uses it (the program's own by default).
    void setDeviceAccess(fleet::DeviceAccess access);
    // The history database (the engine's default place when empty).
    void setHistoryPath(const QString& path);
    // The shared history server, a postgresql:// URL (empty: $VYR_HISTORY_URL,
    // else none). Kept in the settings; the editor's commands follow it too.
    // False (the reason shown on the History tab) for a URL that is refused.
    bool setHistoryServer(const QString& url);
    // The saved server setting handed to the editor's history, at start-up.
    static void applySavedHistoryServer();

    // How the editor opens on a locked terminal, whose whole record needs the
    // terminal's password first (the device list window asks for it). Without
    // one the editor is refused for a locked terminal: its record here has the
    // passwords blank, and a Set would send the blanks.
    using LockedEditorOpener = std::function<void(const DevInfo&)>;
    void setLockedEditorOpener(LockedEditorOpener opener);

    FleetTableModel* model() const { return m_model; }
    FleetFilterProxy* proxy() const { return m_proxy; }
    QTableView* table() const { return m_table; }

    // The handlers.
    void search();
    void addTyped();
    void selectAll();
    void selectNone();
    void selectFiltered();
    void exportCsv();
    void openEditor();
    void importInventory();
    void applyConfig();
    void syncTime();
    void resetAll();
    void exportConfig();
    void cancelAction();
    void refreshHistory();
    // Whether an action runs now.
    bool actionRunning() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void sizeColumnsToContent();
    void restoreSettings();
    void saveSettings() const;
    void drainDiscoveries();
    // The source rows of the table's selected (highlighted) rows.
    std::vector<std::size_t> highlightedRows() const;
    // The row an action on "this terminal" works on: the ticked one when
    // exactly one is ticked, otherwise the one highlighted row; nothing (and
    // the user told how to choose) otherwise. Never a row merely current.
    std::optional<std::size_t> thisTerminalRow();
    // How a dialog's title names a row's terminal: "127.0.1.3 (BUS-3)".
    QString terminalName(const FleetRow& row) const;
    // The editor on the terminal of a row, its title naming the terminal.
    void openEditorOn(std::size_t row);
    void runModal(QDialog& dialog);
    void updateCounts();
    void buildHistoryTab();
    // The ticked rows' addresses, or nothing (with a message) when none is ticked.
    std::vector<std::string> tickedAddresses();
    // Starts an engine job on `addresses`; false (the reason shown) when it cannot run.
    bool startJob(fleet::Job job, const QString& title);
    // Why the window will not start `job`, in the window's words; empty when it may.
    QString jobProblem(const fleet::Job& job) const;
    void onJobEvents(const std::vector<JobEvent>& batch);
    void onJobDone(const fleet::Summary& summary);
    void onPreviewEvents(ApplyConfigDialog* dialog, const std::vector<JobEvent>& batch);
    void queryAddresses(const std::vector<std::string>& addresses);
    fleet::History* history();
    void startOpeningHistory();
    // Each terminal's newest command over every workstation, shown as its
    // last outcome where this window has none of its own yet.
    void loadLastOutcomes();
    void showLastOutcomes();
    void setActionControlsEnabled(bool idle);
    // Asks for the passwords of the locked terminals among `addresses` that
    // the library holds none for, one question per terminal unless "use for
    // all" is ticked, and hands them to the library. False: the user gave up.
    bool handPasswords(const std::vector<std::string>& addresses);
    // After the action: the library forgets passwords given for it alone.
    void releasePasswords();
    // Those of `addresses` the library holds a password for from this
    // window: typed for this action or remembered for the session.
    std::set<std::string> passwordsGiven(const std::vector<std::string>& addresses) const;

    FleetTableModel* m_model = nullptr;
    FleetFilterProxy* m_proxy = nullptr;

    QPushButton* m_search = nullptr;
    QCheckBox* m_autoRefresh = nullptr;
    QSpinBox* m_refreshSeconds = nullptr;
    QTimer* m_refreshTimer = nullptr;
    QLineEdit* m_addressEdit = nullptr;
    QPushButton* m_add = nullptr;
    QLineEdit* m_filter = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_selectNone = nullptr;
    QPushButton* m_selectFiltered = nullptr;
    QTabWidget* m_tabs = nullptr;
    QTableView* m_table = nullptr;
    QPushButton* m_importInventory = nullptr;
    QPushButton* m_applyConfig = nullptr;
    QPushButton* m_syncTime = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_openEditor = nullptr;
    QPushButton* m_exportCsv = nullptr;
    QPushButton* m_exportConfig = nullptr;
    QSpinBox* m_parallel = nullptr;
    QLineEdit* m_historyTarget = nullptr;
    QLineEdit* m_historySince = nullptr;
    QLineEdit* m_historyWorkstation = nullptr;
    QLineEdit* m_historyOutcome = nullptr;
    QLineEdit* m_historyServer = nullptr;
    QPushButton* m_historyRefresh = nullptr;
    QTableWidget* m_historyTable = nullptr;
    QLabel* m_historyProblem = nullptr;
    QLabel* m_counts = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;

    std::shared_ptr<DiscoveryInbox> m_inbox;
    std::optional<fleet::DeviceAccess> m_access;
    QString m_historyPath;
    QString m_historyServerUrl;
    std::map<std::string, std::string> m_lastOutcomes; // by identity, and by address
    bool m_lastOutcomesLoaded = false;
    std::unique_ptr<fleet::History> m_history;
    std::future<std::unique_ptr<fleet::History>> m_historyOpening;
    std::shared_ptr<const fleet::Inventory> m_inventory;
    FleetJob* m_job = nullptr;
    std::vector<TerminalRef> m_handedPasswords;
    // The running action: its addresses (by the engine's index), its tallies.
    std::vector<std::string> m_jobAddresses;
    QString m_jobTitle;
    std::size_t m_jobDone = 0;
    std::size_t m_jobGood = 0;
    std::size_t m_jobFailed = 0;
    std::size_t m_jobCancelled = 0;
    AdapterSource m_adapterSource;
    ModalRunner m_modalRunner;
    FileChooser m_fileChooser;
    LockedEditorOpener m_lockedEditorOpener;
};

} // namespace vyr::fleetwin

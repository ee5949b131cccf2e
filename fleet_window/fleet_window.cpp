/*
 * Builds the fleet window and turns its buttons, keys and timer into calls on the table model, the
 * editor dialog and the CSV export. A search hands broadcast addresses to the library; the reports
 * gather in the inbox, which queues drainDiscoveries() to put them into the model as one batch.
 * The view shows the proxy, so its row numbers are mapped to source rows before they reach the
 * model. The adapter source, modal runner and file chooser are replaceable functions with defaults
 * set in the constructor. Saved settings go into widgets that already exist, so buildControls()
 * comes before restoreSettings().
 */
#include "fleet_window.h"

#include "discovery_inbox.h"
#include "fleet_job.h"
#include "fleet_table_model.h"
#include "history.h"
#include "message_box.h"
#include "program_icon.h"
#include "sdk_calls.h"
#include "targets.h"
#include "value_forms.h"
#include "window_history.h"

#include "config_dev_dlg.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QShortcut>
#include <QStyle>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vyr::fleetwin {
namespace {

// The window's state between runs: the user's settings of the program.
const QString kSettingsOrganisation = QStringLiteral("Vyr_Config");
const QString kSettingsApplication = QStringLiteral("Vyr_Config");

// A screen reader hears the fleet window as a window: a plain top-level
// widget is a "filler" to it.
QAccessibleInterface* fleetWindowAccessible(const QString& className, QObject* object)
{
    // Returning null leaves the object to Qt's other factories. The widget test also has to hold
    // for the cast below.
    if (className == QLatin1String(FleetWindow::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

// The text carries the & for the keyboard shortcut, so screen readers get a separate name without
// it.
QPushButton* button(const QString& text, const char* name, const QString& accessible, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(accessible);
    // Enter on a focused button presses it.
    b->setAutoDefault(true);
    return b;
}

} // namespace

FleetWindow::FleetWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), m_adapterSource(&vyr::systemAdapters),
      m_modalRunner([](QDialog& dialog) { dialog.exec(); }),
      m_fileChooser([this](const QString& caption, const QString& suggested, bool save) {
          return save ? QFileDialog::getSaveFileName(this, caption, suggested)
                      : QFileDialog::getOpenFileName(this, caption, suggested);
      })
{
    setObjectName(QStringLiteral("fleetWindow"));
    setWindowTitle(QStringLiteral("Vyr_Config - Fleet"));
    setWindowIcon(vyr::programIcon());
    setAccessibleName(QStringLiteral("Fleet"));
    // A function's static is initialised once in the process, so the factory is installed a single
    // time however many fleet windows are made.
    static const bool accessibleAsWindow = [] {
        QAccessible::installFactory(&fleetWindowAccessible);
        return true;
    }();
    (void)accessibleAsWindow;
    buildControls();
    restoreSettings();
    updateCounts();
}

FleetWindow::~FleetWindow()
{
    // Reads the widgets, so it has to run while they still exist; Qt deletes the children only
    // after this body ends.
    saveSettings();
    // The run goes first: it writes to the history, which goes with the members.
    delete m_job;
    m_job = nullptr;
    // An opening of the history still under way is ended by taking its result, so that it does not
    // outlive the members.
    if (m_historyOpening.valid())
        m_historyOpening.get();
    // Undoes the registration search() made under this window's pointer. Calls to
    // drainDiscoveries() that are already queued are dropped by Qt when the window is destroyed.
    vyr::unregisterDiscoveryInbox(this, m_inbox);
}

// Changes made while building do not reach updateCounts(), because the signals that lead to it are
// connected only at the end, when m_counts exists. The model has to be there before the proxy, and
// the proxy before the table.
void FleetWindow::buildControls()
{
    m_model = new FleetTableModel(this);
    m_proxy = new FleetFilterProxy(m_model, this);

    // Filling the table.
    m_search = button(QStringLiteral("&Search"), "search", QStringLiteral("Search for terminals"), this);
    m_autoRefresh = new QCheckBox(QStringLiteral("A&uto-search every"), this);
    m_autoRefresh->setObjectName(QStringLiteral("autoRefresh"));
    m_autoRefresh->setAccessibleName(QStringLiteral("Search again automatically"));
    m_refreshSeconds = new QSpinBox(this);
    m_refreshSeconds->setObjectName(QStringLiteral("refreshSeconds"));
    m_refreshSeconds->setAccessibleName(QStringLiteral("Seconds between automatic searches"));
    // The range is set before the value, since a spin box clamps to it: a saved pace of 2 seconds
    // comes back as 5.
    m_refreshSeconds->setRange(5, 3600);
    m_refreshSeconds->setValue(30);
    m_refreshSeconds->setSuffix(QStringLiteral(" s"));
    m_refreshTimer = new QTimer(this);

    auto* addLabel = new QLabel(QStringLiteral("A&ddress:"), this);
    m_addressEdit = new QLineEdit(this);
    m_addressEdit->setObjectName(QStringLiteral("addressEdit"));
    m_addressEdit->setAccessibleName(QStringLiteral("Address or range to add"));
    m_addressEdit->setPlaceholderText(QStringLiteral("127.0.1.1 or 127.0.1.1-127.0.1.40"));
    addLabel->setBuddy(m_addressEdit);
    m_add = button(QStringLiteral("&Add"), "add", QStringLiteral("Add the address or range"), this);

    auto* filling = new QHBoxLayout;
    filling->addWidget(m_search);
    filling->addWidget(m_autoRefresh);
    filling->addWidget(m_refreshSeconds);
    filling->addSpacing(12);
    filling->addWidget(addLabel);
    filling->addWidget(m_addressEdit, 1);
    filling->addWidget(m_add);

    // Filter and selection.
    auto* filterLabel = new QLabel(QStringLiteral("&Filter:"), this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("filter"));
    m_filter->setAccessibleName(QStringLiteral("Filter the terminals"));
    m_filter->setClearButtonEnabled(true);
    filterLabel->setBuddy(m_filter);
    m_selectAll =
        button(QStringLiteral("Select A&ll"), "selectAll", QStringLiteral("Select all terminals"), this);
    m_selectNone =
        button(QStringLiteral("Select &None"), "selectNone", QStringLiteral("Select no terminal"), this);
    m_selectFiltered = button(QStringLiteral("Select Fil&tered"), "selectFiltered",
                              QStringLiteral("Select the terminals the filter shows"), this);
    auto* filtering = new QHBoxLayout;
    filtering->addWidget(filterLabel);
    filtering->addWidget(m_filter, 1);
    filtering->addWidget(m_selectAll);
    filtering->addWidget(m_selectNone);
    filtering->addWidget(m_selectFiltered);

    // The table.
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("terminals"));
    m_table->setAccessibleName(QStringLiteral("Terminals"));
    // From here on, rows in the view are the proxy's, in sorted and filtered order; mapToSource()
    // gives the model's row.
    m_table->setModel(m_proxy);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(static_cast<int>(Column::Address), Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    sizeColumnsToContent();
    m_table->installEventFilter(this);
    // The row the focus comes to is highlighted when no other is, so the row
    // an action takes is always one the user sees highlighted; and it stays
    // visible while another window is active.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // An existing selection is left alone, so moving the focus does not add rows to
                // one the user made.
                if (current.isValid() && !m_table->selectionModel()->hasSelection())
                    m_table->selectionModel()->select(current, QItemSelectionModel::Select |
                                                                   QItemSelectionModel::Rows);
            });
    QPalette palette = m_table->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    m_table->setPalette(palette);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->addTab(m_table, QStringLiteral("Terminals"));

    buildHistoryTab();

    // Actions on the ticked terminals.
    m_importInventory = button(QStringLiteral("&Import Inventory…"), "importInventory",
                               QStringLiteral("Import an inventory CSV"), this);
    m_applyConfig = button(QStringLiteral("A&pply config.xml…"), "applyConfig",
                           QStringLiteral("Apply a config.xml to the selected terminals"), this);
    m_syncTime = button(QStringLiteral("S&ync Time"), "syncTime",
                        QStringLiteral("Set the selected terminals' clocks to this computer's time"), this);
    m_reset = button(QStringLiteral("&Reset All…"), "resetAll",
                     QStringLiteral("Reset all parameters of the selected terminals"), this);
    m_openEditor = button(QStringLiteral("Open &Editor"), "openEditor",
                          QStringLiteral("Open the editor on the terminal"), this);
    m_exportCsv = button(QStringLiteral("Export CS&V…"), "exportCsv",
                         QStringLiteral("Export the table, or the selected terminals, as CSV"), this);
    m_exportConfig = button(QStringLiteral("Export config.&xml…"), "exportConfig",
                            QStringLiteral("Export the terminal's parameters as a config.xml"), this);
    auto* parallelLabel = new QLabel(QStringLiteral("At &once:"), this);
    m_parallel = new QSpinBox(this);
    m_parallel->setObjectName(QStringLiteral("parallel"));
    m_parallel->setAccessibleName(QStringLiteral("Terminals worked on at once"));
    m_parallel->setRange(1, 256);
    m_parallel->setValue(8);
    parallelLabel->setBuddy(m_parallel);
    auto* actions = new QHBoxLayout;
    actions->addWidget(m_importInventory);
    actions->addWidget(m_applyConfig);
    actions->addWidget(m_syncTime);
    actions->addWidget(m_reset);
    actions->addWidget(parallelLabel);
    actions->addWidget(m_parallel);
    actions->addStretch(1);
    actions->addWidget(m_openEditor);
    actions->addWidget(m_exportCsv);
    actions->addWidget(m_exportConfig);

    // Progress of the action that runs.
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("counts"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setAccessibleName(QStringLiteral("Progress"));
    // A range of 0 to 0 would show Qt's busy animation; 0 of 1 shows an empty bar.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_cancel = button(QStringLiteral("&Cancel"), "cancel", QStringLiteral("Cancel the action"), this);
    m_cancel->setEnabled(false);
    auto* progress = new QHBoxLayout;
    progress->addWidget(m_counts, 1);
    progress->addWidget(m_progress, 2);
    progress->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filling);
    layout->addLayout(filtering);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(actions);
    layout->addLayout(progress);
    resize(900, 560);

    connect(m_search, &QPushButton::clicked, this, &FleetWindow::search);
    connect(m_add, &QPushButton::clicked, this, &FleetWindow::addTyped);
    connect(m_addressEdit, &QLineEdit::returnPressed, this, &FleetWindow::addTyped);
    // Runs at every change of the text, also when restoreSettings() fills the field. The counts
    // come after the proxy has filtered, so they show the new number.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_proxy->setFilterWords(text);
        updateCounts();
    });
    connect(m_selectAll, &QPushButton::clicked, this, &FleetWindow::selectAll);
    connect(m_selectNone, &QPushButton::clicked, this, &FleetWindow::selectNone);
    connect(m_selectFiltered, &QPushButton::clicked, this, &FleetWindow::selectFiltered);
    connect(m_openEditor, &QPushButton::clicked, this, &FleetWindow::openEditor);
    connect(m_exportCsv, &QPushButton::clicked, this, &FleetWindow::exportCsv);
    connect(m_exportConfig, &QPushButton::clicked, this, &FleetWindow::exportConfig);
    connect(m_importInventory, &QPushButton::clicked, this, &FleetWindow::importInventory);
    connect(m_applyConfig, &QPushButton::clicked, this, &FleetWindow::applyConfig);
    connect(m_syncTime, &QPushButton::clicked, this, &FleetWindow::syncTime);
    connect(m_reset, &QPushButton::clicked, this, &FleetWindow::resetAll);
    connect(m_cancel, &QPushButton::clicked, this, &FleetWindow::cancelAction);
    // A double click opens the row clicked.
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            openEditorOn(static_cast<std::size_t>(m_proxy->mapToSource(index).row()));
    });
    // Ticking the box does not search at once: at 30 s the first automatic search comes after
    // 30000 ms.
    connect(m_autoRefresh, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_refreshTimer->start(m_refreshSeconds->value() * 1000);
        else
            m_refreshTimer->stop();
    });
    connect(m_refreshSeconds, &QSpinBox::valueChanged, this, [this](int seconds) {
        // Starting a running timer begins a fresh interval. A stopped one is left stopped, or
        // changing the pace would turn automatic searches on with the box clear.
        if (m_refreshTimer->isActive())
            m_refreshTimer->start(seconds * 1000);
    });
    connect(m_refreshTimer, &QTimer::timeout, this, &FleetWindow::search);
    // The proxy connected itself to the model's signals when it was built, before these
    // connections, so it has taken in a change by the time updateCounts() asks for its row count.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &FleetWindow::updateCounts);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &FleetWindow::updateCounts);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &FleetWindow::updateCounts);

    // Ctrl+F goes to the filter, as in most programs.
    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        m_filter->setFocus(Qt::ShortcutFocusReason);
        m_filter->selectAll();
    });
}

void FleetWindow::sizeColumnsToContent()
{
    // One line per row, each column as wide as what it holds (a saved layout
    // replaces these widths): a MAC whole, an address with its box, the
    // identity's eight digits (the whole in its tooltip), a time or a date.
    m_table->setWordWrap(false);
    const QFontMetrics metrics(m_table->font());
    QHeaderView* rows = m_table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(metrics.height() + 8);
    QHeaderView* header = m_table->horizontalHeader();
    const QFontMetrics headerMetrics(header->font());
    const int padding = 2 * m_table->style()->pixelMetric(QStyle::PM_HeaderMargin) + 10;
    const int box = m_table->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 8;
    // The column gets the wider of its title, with room for the sort mark, and its sample text
    // plus extra, then padding on top: title 60, sample 100, extra 20 and padding 18 give max(60,
    // 120) + 18 = 138. Outcome has no sample because the last column stretches.
    const auto fit = [&](Column column, const QString& widest, int extra = 0) {
        const int title = headerMetrics.horizontalAdvance(QString::fromUtf8(columnTitle(column))) +
                          m_table->style()->pixelMetric(QStyle::PM_HeaderMarkSize);
        header->resizeSection(static_cast<int>(column),
                              std::max(title, metrics.horizontalAdvance(widest) + extra) + padding);
    };
    fit(Column::Address, QStringLiteral("255.255.255.255"), box);
    fit(Column::DeviceNo, QStringLiteral("BUS-0000"));
    fit(Column::Plate, QStringLiteral("VYR-00000"));
    fit(Column::Mac, QStringLiteral("DD:DD:DD:DD:DD:DD"));
    fit(Column::Identity, QStringLiteral("dddddddd…"));
    fit(Column::Locked, QStringLiteral("locked"));
    fit(Column::LastSeen, QStringLiteral("0000-00-00"));
}

void FleetWindow::setAdapterSource(AdapterSource source)
{
    m_adapterSource = std::move(source);
}

// The runner must be callable, as runModal() calls it without a test. It has to return only when
// the dialog is finished, because openEditorOn() keeps the editor on its stack.
void FleetWindow::setModalRunner(ModalRunner runner)
{
    m_modalRunner = std::move(runner);
}

// The chooser gets a caption, a suggested name and whether the path is for saving; an empty result
// means the user cancelled.
void FleetWindow::setFileChooser(FileChooser chooser)
{
    m_fileChooser = std::move(chooser);
}

void FleetWindow::runModal(QDialog& dialog)
{
    m_modalRunner(dialog);
}

void FleetWindow::search()
{
    // The same road as the device list window's Search: one directed
    // broadcast per adapter, the reports handed over in batches.
    const AdapterList adapters = m_adapterSource ? m_adapterSource() : std::nullopt;
    const std::vector<std::string> texts =
        adapters ? directedBroadcasts(*adapters) : std::vector<std::string>{};
    // These pointers refer to the strings in texts, which therefore has to stay unchanged until
    // the call below returns. Without adapters the list holds just the null pointer that ends it.
    std::vector<const char*> list;
    for (const std::string& text : texts)
        list.push_back(text.c_str());
    list.push_back(nullptr);

    // Made at the first search and kept for later ones. It is registered before the search starts,
    // so that a report arriving at once finds it.
    if (!m_inbox) {
        m_inbox = std::make_shared<DiscoveryInbox>([this] {
            // Queued, so draining runs from the event loop of the window's thread, whichever
            // thread the inbox calls from; widgets may be touched only there.
            QMetaObject::invokeMethod(this, &FleetWindow::drainDiscoveries, Qt::QueuedConnection);
        });
        registerDiscoveryInbox(this, m_inbox);
    }
    // The window's pointer is both the context passed here and the key of the registration above.
    sdkCalls().startSearchDevice(&deliverDiscovery, this, list.data());
}

void FleetWindow::drainDiscoveries()
{
    if (!m_inbox)
        return;
    const std::vector<DevInfo> records = m_inbox->take();
    if (records.empty())
        return;
    // The address its commands go to and its identity: the library's own
    // table, no traffic.
    const fleet::DeviceAccess access = m_access ? *m_access : fleet::realDeviceAccess();
    std::vector<FleetTableModel::Answer> answers;
    answers.reserve(records.size());
    for (const DevInfo& record : records) {
        // What the library cannot tell stays empty: the model then uses the record's own address
        // and keeps the identity and lock state the row had.
        FleetTableModel::Answer a{record, {}, {}, {}};
        char text[40] = {};
        if (access.address && access.address(record.iNo, text, sizeof text) == KORV_OK)
            a.address = text;
        char hex[33] = {};
        if (access.identity && access.identity(record.iNo, hex) == KORV_OK)
            a.identity = hex;
        if (access.calls.isDeviceLocked) {
            const int locked = access.calls.isDeviceLocked(record.iNo);
            // Just 0 and 1 count as answers; another value leaves locked unset, so a state known
            // earlier is not overwritten.
            if (locked == 0 || locked == 1)
                a.locked = locked == 1;
        }
        answers.push_back(std::move(a));
    }
    m_model->answer(answers, QDateTime::currentMSecsSinceEpoch());
    if (!m_lastOutcomesLoaded)
        loadLastOutcomes(); // once: the history opened when the window showed
    else
        showLastOutcomes();
}

void FleetWindow::addTyped()
{
    // One address or a range, as the command line takes them.
    std::string error;
    // No value means the text was not accepted and error says why; the text then stays in the
    // field, selected for correction.
    const std::optional<std::vector<std::string>> addresses =
        fleet::expandTarget(m_addressEdit->text().trimmed().toStdString(), error);
    if (!addresses) {
        showMessage(this, QString::fromStdString(error), QMessageBox::Warning);
        m_addressEdit->setFocus();
        m_addressEdit->selectAll();
        return;
    }
    std::vector<std::string> added;
    for (const std::string& address : *addresses) {
        // False means a row shows the address already. From a range of 40 with 4 present, 36 rows
        // are added and only those are queried.
        if (m_model->addAddress(address))
            added.push_back(address);
    }
    m_addressEdit->clear();
    // Ask the new ones who they are.
    queryAddresses(added);
}

void FleetWindow::selectAll()
{
    // Source rows are listed, so rows the filter hides are ticked too; selectNone() clears them in
    // the same way.
    std::vector<std::size_t> rows(m_model->rows().size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = i;
    m_model->setChecked(rows, true);
}

void FleetWindow::selectNone()
{
    std::vector<std::size_t> rows(m_model->rows().size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = i;
    m_model->setChecked(rows, false);
}

void FleetWindow::selectFiltered()
{
    // Exactly the rows the filter shows: the others are cleared.
    std::vector<std::size_t> shown, hidden;
    // Indexed by source row. With five rows of which the filter shows 1 and 3, rows 0, 2 and 4 are
    // cleared and 1 and 3 ticked. Both lists are complete before a box changes, so signals cannot
    // disturb the walk over the proxy.
    std::vector<bool> isShown(m_model->rows().size(), false);
    for (int r = 0; r < m_proxy->rowCount(); ++r)
        isShown[static_cast<std::size_t>(m_proxy->mapToSource(m_proxy->index(r, 0)).row())] = true;
    for (std::size_t i = 0; i < isShown.size(); ++i)
        (isShown[i] ? shown : hidden).push_back(i);
    m_model->setChecked(hidden, false);
    m_model->setChecked(shown, true);
}

std::vector<std::size_t> FleetWindow::highlightedRows() const
{
    std::vector<std::size_t> rows;
    // The view gives proxy indexes in no particular order, so they are mapped and then sorted into
    // the model's order, which can differ from the order on screen.
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.push_back(static_cast<std::size_t>(m_proxy->mapToSource(index).row()));
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool FleetWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            // Space ticks the highlighted rows, or clears them when all are ticked.
            const std::vector<std::size_t> rows = highlightedRows();
            // With some rows ticked and others not, the first press ticks all and the next clears
            // them. With nothing highlighted this is true, and the call with an empty list changes
            // nothing.
            const bool allTicked = std::all_of(rows.begin(), rows.end(),
                                               [this](std::size_t r) { return m_model->rows()[r].checked; });
            m_model->setChecked(rows, !allTicked);
            // Consumed, or the table would also act on the same key.
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            // Enter opens the row it is pressed on.
            const std::vector<std::size_t> rows = highlightedRows();
            // With none or several highlighted nothing opens, but the key is still consumed.
            if (rows.size() == 1)
                openEditorOn(rows.front());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Finds the row for an action on a single terminal: a lone ticked row wins, then a lone
// highlighted one. With three ticked and one highlighted, the highlighted row is taken. If neither
// gives exactly one, the user is told and the result is empty, so callers need only stop.
std::optional<std::size_t> FleetWindow::thisTerminalRow()
{
    const std::vector<std::size_t> ticked = m_model->rows().checkedRows();
    if (ticked.size() == 1)
        return ticked.front();
    const std::vector<std::size_t> highlighted = highlightedRows();
    if (highlighted.size() == 1)
        return highlighted.front();
    showMessage(this,
                ticked.empty() && highlighted.empty()
                    ? QStringLiteral("Choose the terminal first: tick its box, or click its row.")
                    : QStringLiteral("Choose one terminal: tick one box only, or click one row."),
                QMessageBox::Information);
    return std::nullopt;
}

QString FleetWindow::terminalName(const FleetRow& row) const
{
    const QString address = QString::fromLocal8Bit(row.address);
    return row.deviceNo.empty() ? address
                                : QStringLiteral("%1 (%2)").arg(address, QString::fromLocal8Bit(row.deviceNo));
}

void FleetWindow::openEditor()
{
    if (const std::optional<std::size_t> row = thisTerminalRow())
        openEditorOn(*row);
}

// Takes a source row, not a row of the view.
void FleetWindow::openEditorOn(std::size_t index)
{
    const FleetRow& row = m_model->rows()[index];
    // A row added by address keeps number -1 until it answers, so no record is found for it.
    const DevInfo* record = m_model->rows().record(row.number);
    if (!record) {
        showMessage(this, QStringLiteral("%1 has not answered yet.").arg(QString::fromLocal8Bit(row.address)),
                    QMessageBox::Information);
        return;
    }
    // The library is asked afresh, as the row's own locked value may be older or unknown.
    if (sdkCalls().isDeviceLocked(row.number) == 1) {
        if (m_lockedEditorOpener)
            m_lockedEditorOpener(*record);
        else
            showMessage(
                this,
                QStringLiteral("%1 is locked: open it from the device list window, which asks for its "
                               "password.")
                    .arg(QString::fromLocal8Bit(row.address)),
                QMessageBox::Information);
        return;
    }
    // The title is composed before the dialog runs. Answers can arrive while it is open and move
    // the rows, so the row reference must not be used after runModal().
    CConfigDevDlg editor(nullptr);
    editor.SetDevInfo(record);
    editor.setWindowTitle(editor.windowTitle() + QStringLiteral(" - ") + terminalName(row));
    runModal(editor);
}

// May be left unset; openEditorOn() then shows a message instead.
void FleetWindow::setLockedEditorOpener(LockedEditorOpener opener)
{
    m_lockedEditorOpener = std::move(opener);
}

void FleetWindow::exportCsv()
{
    // The ticked terminals when any is ticked, else the table as shown; in the
    // table's order either way.
    std::vector<std::size_t> order;
    std::vector<bool> listed(m_model->rows().size(), false);
    for (int r = 0; r < m_proxy->rowCount(); ++r) {
        const auto source = static_cast<std::size_t>(m_proxy->mapToSource(m_proxy->index(r, 0)).row());
        order.push_back(source);
        listed[source] = true;
    }
    const std::vector<std::size_t> ticked = m_model->rows().checkedRows();
    std::vector<std::size_t> rows;
    if (ticked.empty()) {
        rows = order;
    } else {
        // With 4, 0, 2 on screen and 0, 1, 4 ticked, the result is 4, 0, 1: shown rows in screen
        // order, then the ticked rows the filter hides.
        for (std::size_t r : order) {
            if (m_model->rows()[r].checked)
                rows.push_back(r);
        }
        for (std::size_t r : ticked) {
            if (!listed[r])
                rows.push_back(r);
        }
    }
    const QString path = m_fileChooser(QStringLiteral("Export CSV"), QStringLiteral("terminals.csv"), true);
    if (path.isEmpty())
        return;
    const std::string csv = m_model->rows().toCsv(rows);
    // The whole file or none: a failed write leaves an older file as it was.
    QSaveFile file(path);
    // The steps stop at the first failure, so commit(), which puts the new file in place, is
    // reached only after the write succeeded.
    if (!file.open(QIODevice::WriteOnly) || file.write(csv.data(), static_cast<qint64>(csv.size())) < 0 ||
        !file.commit()) {
        showMessage(this, QStringLiteral("Could not write %1: %2").arg(path, file.errorString()),
                    QMessageBox::Warning);
    }
}

void FleetWindow::updateCounts()
{
    const std::size_t total = m_model->rows().size();
    // Counted over all rows, hidden ones too, so more can be selected than shown.
    const std::size_t ticked = m_model->rows().checkedRows().size();
    QString counts = QStringLiteral("%1, %2 shown, %3 selected")
                         .arg(QString::fromLocal8Bit(countOf(total, "terminal")))
                         .arg(m_proxy->rowCount())
                         .arg(ticked);
    // When the address list is empty but a tally is there, the finished count stands in for the
    // total: 12 finished reads as 12 of 12.
    if (!m_jobAddresses.empty() || m_jobDone > 0) {
        // The last action's tally stays until the next one starts.
        counts += QStringLiteral(" · %1: %2 of %3 finished, %4 done, %5 failed, %6 cancelled")
                      .arg(m_jobTitle)
                      .arg(m_jobDone)
                      .arg(m_jobAddresses.empty() ? m_jobDone : m_jobAddresses.size())
                      .arg(m_jobGood)
                      .arg(m_jobFailed)
                      .arg(m_jobCancelled);
    }
    m_counts->setText(counts);
}

void FleetWindow::showEvent(QShowEvent* event)
{
    // Called on every show event, so also when a hidden window is shown again.
    startOpeningHistory();
    QWidget::showEvent(event);
}

void FleetWindow::closeEvent(QCloseEvent* event)
{
    // A closed window may live on hidden, so the settings are written here and not just in the
    // destructor.
    saveSettings();
    QWidget::closeEvent(event);
}

void FleetWindow::applySavedHistoryServer()
{
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    // The same key as historyServer inside the group fleet, where saveSettings() writes it. An
    // empty or refused URL leaves the server as it was; checkServerUrl() accepts by returning an
    // empty text.
    const QString url = settings.value(QStringLiteral("fleet/historyServer")).toString();
    // A URL refused here is refused again, with its reason, where the history opens.
    if (!url.isEmpty() && fleet::History::checkServerUrl(url.toStdString()).empty())
        fleet::setWindowHistoryServer(url.toStdString());
}

void FleetWindow::restoreSettings()
{
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    settings.beginGroup(QStringLiteral("fleet"));
    const QByteArray header = settings.value(QStringLiteral("header")).toByteArray();
    // Data that restoreState() refuses leaves the built widths and the sort by address. Otherwise
    // the table is sorted explicitly by the restored sort mark, so that rows and mark agree.
    if (!header.isEmpty() && m_table->horizontalHeader()->restoreState(header)) {
        QHeaderView* h = m_table->horizontalHeader();
        m_table->sortByColumn(h->sortIndicatorSection(), h->sortIndicatorOrder());
    }
    // A text other than the present one emits textChanged, which sets the proxy's words as typing
    // would.
    m_filter->setText(settings.value(QStringLiteral("filter")).toString());
    m_refreshSeconds->setValue(settings.value(QStringLiteral("refreshSeconds"), 30).toInt());
    // Kept apart from the field: saveSettings() writes this member, so text merely typed into the
    // field is not saved by it.
    m_historyServerUrl = settings.value(QStringLiteral("historyServer")).toString();
    m_historyServer->setText(m_historyServerUrl);
    // Automatic searches start off in every run; only their pace is kept.
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    // On a first run there is no saved geometry, and the size set by buildControls() stays.
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

// Runs at close and again in the destructor. The group and keys must match those restoreSettings()
// reads, or a saved value is not found again.
void FleetWindow::saveSettings() const
{
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    settings.beginGroup(QStringLiteral("fleet"));
    settings.setValue(QStringLiteral("header"), m_table->horizontalHeader()->saveState());
    settings.setValue(QStringLiteral("filter"), m_filter->text());
    settings.setValue(QStringLiteral("refreshSeconds"), m_refreshSeconds->value());
    settings.setValue(QStringLiteral("historyServer"), m_historyServerUrl);
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
}

} // namespace vyr::fleetwin

// The fleet window's actions on the ticked terminals, all through the fleet
// engine (fleet/), as vyrctl does them: apply a config.xml (with a preview),
// sync time, reset, query typed addresses; the inventory; the history tab; the
// export of one terminal's parameters.
#include "fleet_window.h"

#include "config_file.h"
#include "export_file.h"
#include "fleet_apply_dialog.h"
#include "fleet_job.h"
#include "fleet_table_model.h"
#include "history.h"
#include "message_box.h"
#include "password_dialog.h"
#include "sdk_calls.h"
#include "targets.h"
#include "terminal_values.h"
#include "window_history.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <future>
#include <set>

namespace vyr::fleetwin {
namespace {

// Engine strings are decoded with the system's local 8-bit encoding. Strings on their way to a
// widget pass through here, so one decoding holds for messages, cells and dialog names alike.
QString text(const std::string& s)
{
    return QString::fromLocal8Bit(s);
}

// A history time ("2026-12-16T18:40:12.345Z") as a person reads it:
// "2026-12-16 18:40:12" (still UTC, and still in order as text).
QString whenText(const std::string& at)
{
    QString when = text(at);
    // For "2026-12-16T18:40:12.345Z" the ten characters before the T are the date and the eight
    // from position 11 are the time, hence the minimum length of 19. The fraction and the Z are
    // dropped. Text of any other shape is returned as it came.
    if (when.size() >= 19 && when[10] == QLatin1Char('T'))
        return when.left(10) + QLatin1Char(' ') + when.mid(11, 8);
    return when;
}

} // namespace

// Kept until an action or a preview starts, and read at that moment. While none is set, both fall
// back to fleet::realDeviceAccess().
void FleetWindow::setDeviceAccess(fleet::DeviceAccess access)
{
    m_access = std::move(access);
}

void FleetWindow::setHistoryPath(const QString& path)
{
    // An opening under way still uses the former path. get() waits for it, drops its result and
    // leaves the future invalid, so that startOpeningHistory() will open the new path instead of
    // taking the old opening for its own.
    if (m_historyOpening.valid())
        m_historyOpening.get();
    m_historyPath = path;
    m_history.reset();
}

// Checks first and changes nothing on refusal, so the former server stays in use and only the
// problem label changes. It writes to the History tab's widgets, so buildHistoryTab() must have
// run. An empty URL skips the check.
bool FleetWindow::setHistoryServer(const QString& url)
{
    const QString trimmed = url.trimmed();
    if (!trimmed.isEmpty()) {
        if (const std::string why = fleet::History::checkServerUrl(trimmed.toStdString()); !why.empty()) {
            m_historyProblem->setText(QStringLiteral("History: ") + text(why));
            return false;
        }
    }
    // Setting the text moves the cursor and forgets the undo steps, so a field that already shows
    // this URL is left alone.
    if (m_historyServer->text() != trimmed)
        m_historyServer->setText(trimmed);
    // The same URL with a history open or opening needs no work. With neither, even an unchanged
    // URL goes on, so the engine's window setting below is made at least once.
    if (trimmed == m_historyServerUrl && (m_history || m_historyOpening.valid()))
        return true;
    if (m_historyOpening.valid())
        m_historyOpening.get();
    // The open history belongs to the former server, and so do the outcomes read from it; both go
    // together. The next history() opens with the new URL. Rows already showing an outcome keep
    // their text, because showLastOutcomes() fills only empty ones.
    m_historyServerUrl = trimmed;
    m_history.reset();
    m_lastOutcomes.clear();
    m_lastOutcomesLoaded = false;
    m_historyProblem->clear();
    fleet::setWindowHistoryServer(trimmed.toStdString());
    return true;
}

// m_job is null until the first action. The preview in applyConfig() is a FleetJob of its own and
// does not count as a running action here.
bool FleetWindow::actionRunning() const
{
    return m_job && m_job->running();
}

// Begins the opening in the background and returns; history() collects the result. Does nothing
// when the history is open or a future is still to be collected, so it can be called early and
// repeatedly. The location and the sink are copied into the task, which therefore reads no member
// of the window while it works.
void FleetWindow::startOpeningHistory()
{
    if (m_history || m_historyOpening.valid())
        return;
    // The engine's default location is the base, and only what has been set replaces a part of it:
    // a path alone leaves the default server setting, a URL alone leaves the default file.
    fleet::HistoryLocation where = fleet::History::defaultLocation();
    if (!m_historyPath.isEmpty())
        where.file = m_historyPath.toStdString();
    if (!m_historyServerUrl.isEmpty())
        where.serverUrl = m_historyServerUrl.toStdString();
    // Problems are told on the window's thread; they never stop an action.
    QPointer<FleetWindow> self(this);
    // The sink may be called from the thread that opens the database, so it posts the text to the
    // window's event loop instead of touching the label. The message appears only once that loop
    // runs again, not before the sink returns.
    fleet::History::ProblemSink sink = [self](const std::string& problem) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, problem] {
                if (self)
                    self->m_historyProblem->setText(QStringLiteral("History: ") + text(problem));
            },
            Qt::QueuedConnection);
    };
    // Opening (and on first use creating) the database takes tens of
    // milliseconds: it happens beside the window, not in its way.
    m_historyOpening = std::async(std::launch::async,
                                  [where, sink] { return std::make_unique<fleet::History>(where, sink); });
}

// Returns the history, waiting on the window's thread if the opening has not finished; an earlier
// startOpeningHistory() shortens that wait. get() empties the future, and from then on m_history
// alone tells that it is open. The window keeps ownership: the pointer lasts until
// setHistoryPath() or a change of server resets m_history.
fleet::History* FleetWindow::history()
{
    if (!m_history) {
        startOpeningHistory();
        m_history = m_historyOpening.get();
    }
    return m_history.get();
}

// Reads the ticks from the model and not through the filter proxy. Addresses are returned rather
// than row numbers, since rows are looked up again by address whenever they are needed. An empty
// result has already been explained to the user, so callers just return.
std::vector<std::string> FleetWindow::tickedAddresses()
{
    std::vector<std::string> addresses;
    for (std::size_t r : m_model->rows().checkedRows())
        addresses.push_back(m_model->rows()[r].address);
    if (addresses.empty())
        showMessage(this,
                    QStringLiteral("Select the terminals first: tick their boxes (Space) or use Select All."),
                    QMessageBox::Information);
    return addresses;
}

// Cancel is the opposite of the three action buttons: it can be pressed only while they cannot.
// startJob() passes false once a job has started, onJobDone() passes true.
void FleetWindow::setActionControlsEnabled(bool idle)
{
    for (QPushButton* b : {m_applyConfig, m_syncTime, m_reset})
        b->setEnabled(idle);
    m_cancel->setEnabled(!idle);
}

// The common way into the engine for query, sync, reset and apply. It fills in what belongs to the
// window (parallel count, history, origin), marks the rows, starts the job and sets up the
// progress bar. After a true result, onJobEvents() follows the work and onJobDone() ends it; after
// false, the user has been told why.
bool FleetWindow::startJob(fleet::Job job, const QString& title)
{
    // This refusal releases no passwords: m_handedPasswords is one list for the window, and the
    // running action gives it back in onJobDone().
    if (actionRunning()) {
        showMessage(this, QStringLiteral("Another action is under way."), QMessageBox::Information);
        return false;
    }
    // One FleetJob serves one action after another. It is made at the first and is a child of the
    // window, which deletes it.
    if (!m_job) {
        m_job = new FleetJob([this](const std::vector<JobEvent>& batch) { onJobEvents(batch); },
                             [this](const fleet::Summary& summary) { onJobDone(summary); }, this);
    }
    job.parallel = static_cast<unsigned>(m_parallel->value());
    // May wait for the database to open. The job gets a plain pointer; m_history goes on owning
    // the object.
    job.history = history();
    job.origin = "window";
    // Copied before the job is moved into start(). Events carry an index into this list, so its
    // order must stay the one the engine was given.
    m_jobAddresses = job.addresses;
    m_jobTitle = title;
    m_jobDone = m_jobGood = m_jobFailed = m_jobCancelled = 0;

    // Every row of the job waits; the others keep what they show.
    for (const std::string& address : m_jobAddresses) {
        // An address that has no row any more is passed over; the job still works on it.
        if (const auto r = m_model->rows().findAddress(address)) {
            FleetRow& row = m_model->edit(*r);
            // The step is cleared as well, or the row would wait with the command of a former
            // action beside it.
            row.state = RowState::Waiting;
            row.step.clear();
        }
    }
    m_model->editsDone();

    std::string error;
    const fleet::DeviceAccess access = m_access ? *m_access : fleet::realDeviceAccess();
    if (!m_job->start(std::move(job), access, error)) {
        // Nothing was started, so the waiting marks are taken back. The rows become Idle whatever
        // state they had before, while their last outcome is untouched.
        for (const std::string& address : m_jobAddresses) {
            if (const auto r = m_model->rows().findAddress(address))
                m_model->edit(*r).state = RowState::Idle;
        }
        m_model->editsDone();
        m_jobAddresses.clear();
        // The usual release is in onJobDone(), which belongs to a job that did start; a failed
        // start has to give the passwords back itself.
        releasePasswords();
        showMessage(this, text(error), QMessageBox::Warning);
        return false;
    }
    // A range of 0 to 0 would make the bar show a busy animation instead of progress. The callers
    // here turn an empty address list away beforehand.
    m_progress->setRange(0, static_cast<int>(m_jobAddresses.size()));
    m_progress->setValue(0);
    setActionControlsEnabled(false);
    updateCounts();
    return true;
}

// Takes a batch of events, each either progress or a terminal's final report. Progress moves the
// row's state on; a report sets the outcome, counts the terminal and may bring a fresh record. Row
// edits are closed by one editsDone() and the records handed over in one answer(), so a large
// batch does not update the table event by event.
void FleetWindow::onJobEvents(const std::vector<JobEvent>& batch)
{
    // Finds the row by the address the job was started with, and by the reported address only if
    // that fails. With five addresses, index 3 means m_jobAddresses[3]; index 5 is out of range
    // and falls back. Looking up each time matters because row numbers may shift while the job
    // runs.
    const auto rowOf = [this](std::size_t index, const std::string& address) -> std::optional<std::size_t> {
        if (index < m_jobAddresses.size())
            if (const auto r = m_model->rows().findAddress(m_jobAddresses[index]))
                return r;
        return m_model->rows().findAddress(address);
    };
    std::vector<FleetTableModel::Answer> answers;
    for (const JobEvent& e : batch) {
        if (e.progress) {
            const auto r = rowOf(e.progress->index, e.progress->address);
            if (!r)
                continue;
            FleetRow& row = m_model->edit(*r);
            // Only Sending sets the step. Verifying leaves it, so the row goes on naming the
            // command that is being checked until the report clears it.
            switch (e.progress->stage) {
            case fleet::Stage::Querying:
                row.state = RowState::Reading;
                break;
            case fleet::Stage::Sending:
                row.state = RowState::Sending;
                row.step = e.progress->command;
                break;
            case fleet::Stage::Verifying:
                row.state = RowState::Verifying;
                break;
            }
            continue;
        }
        const fleet::TerminalReport& report = *e.report;
        // Counted before the row is looked up, so the progress bar also advances for a terminal
        // whose row is gone. The three tallies below move only together with a row.
        ++m_jobDone;
        const auto r = rowOf(report.index, report.address);
        if (r) {
            FleetRow& row = m_model->edit(*r);
            row.step.clear();
            const std::string outcome = outcomeSentence(fleet::outcomeText(report.outcome), report.detail);
            // Tested ahead of succeeded(), so that a cancelled terminal is counted apart from both
            // the good and the failed ones.
            if (report.outcome == fleet::Outcome::Cancelled) {
                row.state = RowState::Cancelled;
                ++m_jobCancelled;
            } else if (fleet::succeeded(report.outcome)) {
                row.state = RowState::Done;
                ++m_jobGood;
            } else {
                row.state = RowState::Failed;
                ++m_jobFailed;
            }
            // Once filled, this text also keeps showLastOutcomes() from putting an older outcome
            // from the history in its place.
            row.outcome = outcome;
        }
        if (report.record) {
            // The engine asked the library whether it is locked: no call here,
            // where the library's lock would hold the window up behind its workers.
            FleetTableModel::Answer a{*report.record, report.address, report.identity, std::nullopt};
            // Any value but 0 and 1 leaves `locked` without a value, meaning not known.
            // handPasswords() asks only for rows known to be locked, so unknown must not be turned
            // into false or true here.
            if (report.locked == 0 || report.locked == 1)
                a.locked = report.locked == 1;
            answers.push_back(std::move(a));
        }
    }
    m_model->editsDone();
    if (!answers.empty())
        m_model->answer(answers, QDateTime::currentMSecsSinceEpoch());
    m_progress->setValue(static_cast<int>(m_jobDone));
    updateCounts();
}

// Ends an action: passwords are given back, the buttons return to idle and the address list is
// emptied. All this comes before the message about unmatched lines, so the window's state is
// settled by the time the user is told.
void FleetWindow::onJobDone(const fleet::Summary& summary)
{
    releasePasswords();
    setActionControlsEnabled(true);
    m_jobAddresses.clear();
    updateCounts();
    if (!summary.unmatched.empty()) {
        QStringList lines;
        // An inventory line names its terminal by address or by MAC. The address is shown when
        // there is one, otherwise the MAC, with the line number so the user can find it in the
        // file.
        for (const fleet::InventoryLine& line : summary.unmatched)
            lines.append(QStringLiteral("line %1 (%2)")
                             .arg(line.lineNumber)
                             .arg(text(line.address.empty() ? line.mac : line.address)));
        showMessage(this,
                    QStringLiteral("These inventory lines name no terminal of this action: ") +
                        lines.join(QStringLiteral(", ")),
                    QMessageBox::Information);
    }
    // Tab 1 is the History tab. When it is hidden the read is spared, since switching to it
    // refreshes it anyway.
    if (m_tabs->currentIndex() == 1)
        refreshHistory();
}

// The controls are left as they are: the action still counts as running until onJobDone() sets
// them back. Before the first action there is no job and nothing happens.
void FleetWindow::cancelAction()
{
    if (m_job)
        m_job->cancel();
}

// Reads terminals without asking for passwords. It gives way silently to a running action, so
// addresses added meanwhile stay in the table without being queried.
void FleetWindow::queryAddresses(const std::vector<std::string>& addresses)
{
    if (addresses.empty() || actionRunning())
        return;
    fleet::Job job;
    job.action = fleet::Action::Query;
    job.addresses = addresses;
    startJob(std::move(job), QStringLiteral("Query"));
}

void FleetWindow::syncTime()
{
    std::vector<std::string> addresses = tickedAddresses();
    if (addresses.empty())
        return;
    // A false result means the user gave up, and handPasswords() has then already released what it
    // had handed over.
    if (!handPasswords(addresses))
        return;
    fleet::Job job;
    job.action = fleet::Action::SyncTime;
    job.addresses = std::move(addresses);
    startJob(std::move(job), QStringLiteral("Sync Time"));
}

// Asks for confirmation before passwords, so a user who backs out is not questioned about each
// locked terminal first. The count in the question and the job's addresses come from the same
// list, taken once at the start.
void FleetWindow::resetAll()
{
    std::vector<std::string> addresses = tickedAddresses();
    if (addresses.empty())
        return;
    QMessageBox confirm(
        QMessageBox::Warning, QStringLiteral("Vyr_Config"),
        QStringLiteral("Reset all parameters of %1 to their factory values?")
            .arg(text(countOf(addresses.size(), "terminal"))),
        QMessageBox::NoButton, this);
    QPushButton* yes = confirm.addButton(addresses.size() == 1 ? QStringLiteral("Reset 1 Terminal")
                                                               : QStringLiteral("Reset %1 Terminals").arg(addresses.size()),
                                         QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("confirmReset"));
    QPushButton* no = confirm.addButton(QMessageBox::Cancel);
    // Enter alone does not reset anything.
    confirm.setDefaultButton(no);
    // Closing the box with Escape counts as Cancel.
    confirm.setEscapeButton(no);
    runModal(confirm);
    // Compared with the one button that resets, not with Cancel: if the box ends in some other
    // way, or the modal runner clicks nothing, nothing is reset.
    if (confirm.clickedButton() != yes)
        return;
    if (!handPasswords(addresses))
        return;
    fleet::Job job;
    job.action = fleet::Action::Reset;
    job.addresses = std::move(addresses);
    startJob(std::move(job), QStringLiteral("Reset All"));
}

// The order is file, passwords, dialog with optional previews, then the real job. Up to the dialog
// nothing is sent that changes a terminal. Once handPasswords() has succeeded, each way out must
// release the passwords, either here or through startJob() and onJobDone().
void FleetWindow::applyConfig()
{
    std::vector<std::string> addresses = tickedAddresses();
    if (addresses.empty())
        return;
    const QString path =
        m_fileChooser(QStringLiteral("Apply config.xml"), QStringLiteral("config.xml"), false);
    if (path.isEmpty())
        return;
    std::string error;
    std::optional<fleet::ParamSet> loaded = fleet::ParamSet::fromFile(path.toStdString(), error);
    if (!loaded) {
        showMessage(this, text(error), QMessageBox::Warning);
        return;
    }
    // Read once and shared, unchangeable, by each preview and the real job. If the file is altered
    // on disk while the dialog is open, what is sent is still what was previewed.
    const auto params = std::make_shared<const fleet::ParamSet>(std::move(*loaded));
    // Locked terminals' passwords first: the preview reads them in full too.
    if (!handPasswords(addresses))
        return;
    const std::set<std::string> given = passwordsGiven(addresses);
    // Builds a fresh job on each call, for any number of previews and once for the real run, so
    // the addresses and passwords given are copied and not moved. The history is not set here;
    // startJob() adds it for the real run.
    const auto jobFor = [&](fleet::SectionSet sections) {
        fleet::Job job;
        job.action = fleet::Action::Apply;
        job.addresses = addresses;
        job.params = params;
        job.sections = sections;
        job.inventory = m_inventory;
        // The library holds the passwords typed (or remembered) for them.
        job.passwordsGiven = given;
        // Needed for the preview, which is started directly. For the real job startJob() sets the
        // same fields again.
        job.parallel = static_cast<unsigned>(m_parallel->value());
        job.origin = "window";
        return job;
    };

    ApplyConfigDialog dialog(path, params->sections(), addresses.size(), this);
    // Declared after the dialog on purpose: locals are destroyed in reverse order, so the preview
    // job goes first and its callbacks' reference to the dialog stays valid for as long as the job
    // exists.
    FleetJob preview(
        [&dialog, this](const std::vector<JobEvent>& batch) { onPreviewEvents(&dialog, batch); },
        [&dialog](const fleet::Summary& summary) {
            // The outcome has an entry only if it occurred, and at() throws for a missing key, so
            // count() is asked first.
            const std::size_t changing = summary.byOutcome.count(fleet::Outcome::WouldChange)
                                             ? summary.byOutcome.at(fleet::Outcome::WouldChange)
                                             : 0;
            // With a total of 10 and 7 succeeded this is 3, and the line gains ", 3 could not be
            // asked". With 0 that part is left out.
            const std::size_t failing = summary.total - summary.succeeded;
            QString said = QStringLiteral("%1 would change").arg(text(countOf(changing, "terminal")));
            if (failing)
                said += QStringLiteral(", %1 could not be asked").arg(failing);
            dialog.finishPreview(said + QStringLiteral("; nothing was sent."));
        });
    dialog.setPreviewHandler([&](fleet::SectionSet sections) {
        // Must come before clearPreview(): a second press during a preview would otherwise empty
        // the list that is still being filled.
        if (preview.running())
            return;
        dialog.clearPreview();
        fleet::Job job = jobFor(sections);
        job.dryRun = true;
        // The same check as for the real job, so the user learns of it before pressing Apply. A
        // job that is not started brings no summary, which is why this path and a failed start
        // both call finishPreview() themselves.
        if (const QString problem = jobProblem(job); !problem.isEmpty()) {
            dialog.finishPreview(problem);
            return;
        }
        std::string why;
        const fleet::DeviceAccess access = m_access ? *m_access : fleet::realDeviceAccess();
        if (!preview.start(std::move(job), access, why))
            dialog.finishPreview(text(why));
    });
    runModal(dialog);
    const fleet::SectionSet sections = dialog.sections();
    const bool accepted = dialog.result() == QDialog::Accepted;
    // Accepting with no section ticked leaves nothing to send and is treated like closing the
    // dialog.
    if (!accepted || sections.empty()) {
        releasePasswords();
        return;
    }
    fleet::Job job = jobFor(sections);
    // Checked again because the sections may have been changed since the preview, or no preview
    // made at all.
    if (const QString problem = jobProblem(job); !problem.isEmpty()) {
        releasePasswords();
        showMessage(this, problem, QMessageBox::Information);
        return;
    }
    startJob(std::move(job), QStringLiteral("Apply"));
}

// Refuses only when all of this holds: an Apply, more than one address, no inventory, and Base
// both present in the file and ticked. A file with Base goes through when Base is unticked, or
// when one terminal alone is chosen. That an inventory was imported is enough here; whether it
// covers each address is not looked at.
QString FleetWindow::jobProblem(const fleet::Job& job) const
{
    // Said in the window's words: the engine's own reason names vyrctl's options.
    if (job.action == fleet::Action::Apply && job.params && job.addresses.size() > 1 && !job.inventory &&
        (job.params->sections() & job.sections).has(fleet::Section::Base))
        return QStringLiteral("Base information (device number, plate) is each terminal's own: to send it to "
                              "%1, import an inventory that gives each its values (Import Inventory…), or "
                              "untick Base.")
            .arg(text(countOf(job.addresses.size(), "terminal")));
    return {};
}

// Goes through the addresses in order and skips those not known to be locked and those remembered
// for the session. For three locked terminals where "use for all" is ticked at the first, one
// question is asked and the other two get the same password. Runs before the job is built, since
// the engine's calls rely on the library already holding the passwords.
bool FleetWindow::handPasswords(const std::vector<std::string>& addresses)
{
    std::optional<SecretBytes> forAll;
    for (const std::string& address : addresses) {
        const auto r = m_model->rows().findAddress(address);
        // `locked` may have no value. Compared with true, that counts as different, so a terminal
        // whose lock is unknown is skipped like an open one.
        if (!r || m_model->rows()[*r].locked != true)
            continue;
        const FleetRow& row = m_model->rows()[*r];
        // A copy that outlives the dialog. The dialog may run an event loop in which the table
        // changes, so `row` is used only before it and `terminal` afterwards.
        const TerminalRef terminal = terminalRef(row.number, address);
        if (sessionPasswords().remembered(terminal))
            continue;
        // These terminals always go on the list to be released, even if the user ticked "remember"
        // in the dialog: only the terminal that was asked about is remembered.
        if (forAll) {
            sdkCalls().setPassword(terminal.target.c_str(), forAll->c_str());
            m_handedPasswords.push_back(terminal);
            continue;
        }
        const QString name = QStringLiteral("%1 (%2)").arg(text(row.deviceNo), text(address));
        PasswordDialog dialog(name, false, this);
        auto* useForAll =
            new QCheckBox(QStringLiteral("&Use for all selected terminals that need one"), &dialog);
        useForAll->setObjectName(QStringLiteral("useForAll"));
        useForAll->setAccessibleName(
            QStringLiteral("Use this password for all selected terminals that need one"));
        // Inserted before the layout's last item: with four items it goes to index 3 and the last
        // one stays at the bottom.
        if (auto* layout = qobject_cast<QBoxLayout*>(dialog.layout()))
            layout->insertWidget(layout->count() - 1, useForAll);
        runModal(dialog);
        // Giving up at one terminal also takes back the passwords handed over for earlier ones in
        // this action. Those remembered for the session stay.
        if (dialog.result() != QDialog::Accepted) {
            releasePasswords();
            return false;
        }
        SecretBytes password = dialog.takePassword();
        // A wrong one fails that terminal's row only: the terminal refuses it.
        sdkCalls().setPassword(terminal.target.c_str(), password.c_str());
        // Either remembered or listed for release, not both: releasePasswords() would otherwise
        // make the library forget a password the user wanted kept.
        if (dialog.rememberForSession())
            sessionPasswords().remember(terminal);
        else
            m_handedPasswords.push_back(terminal);
        // Moved only now, after setPassword() has used it; `password` must not be read below this
        // point.
        if (useForAll->isChecked())
            forAll = std::move(password);
    }
    return true;
}

// Tells the engine which terminals it may treat as having a password. To be called after
// handPasswords() and before releasePasswords(), since it reads the list the one fills and the
// other empties. The result holds the addresses as they were passed in, so they match those of the
// job.
std::set<std::string> FleetWindow::passwordsGiven(const std::vector<std::string>& addresses) const
{
    std::set<std::string> given;
    for (const std::string& address : addresses) {
        const auto r = m_model->rows().findAddress(address);
        // A negative number gives no terminal to refer to, so the row is left out.
        if (!r || m_model->rows()[*r].number < 0)
            continue;
        const TerminalRef terminal = terminalRef(m_model->rows()[*r].number, address);
        const bool handed = std::any_of(m_handedPasswords.begin(), m_handedPasswords.end(),
                                        [&](const TerminalRef& t) { return t.target == terminal.target; });
        if (handed || sessionPasswords().remembered(terminal))
            given.insert(address);
    }
    return given;
}

// Works through the passwords given for this action only; remembered ones were not put on the
// list. The list is emptied at the end, so a second call finds nothing to do.
void FleetWindow::releasePasswords()
{
    for (const TerminalRef& terminal : m_handedPasswords)
        sessionPasswords().release(terminal);
    m_handedPasswords.clear();
}

// The preview's counterpart of onJobEvents(). It writes to the dialog alone: the rows, tallies and
// progress bar of the window are left untouched, and progress events are ignored.
void FleetWindow::onPreviewEvents(ApplyConfigDialog* dialog, const std::vector<JobEvent>& batch)
{
    for (const JobEvent& e : batch) {
        if (!e.report)
            continue;
        const fleet::TerminalReport& r = *e.report;
        QString terminal = text(r.address);
        if (!r.deviceNo.empty())
            terminal += QStringLiteral(" (") + text(r.deviceNo) + QStringLiteral(")");
        // These two outcomes mean the terminal was read and compared. Any other is shown as a
        // single note with its reason, in the same wording the table uses.
        if (r.outcome == fleet::Outcome::WouldChange || r.outcome == fleet::Outcome::Unchanged) {
            for (const fleet::FieldChange& c : r.changes)
                dialog->addPreviewChange(terminal, text(c.field), text(c.before), text(c.after));
            if (r.outcome == fleet::Outcome::Unchanged)
                dialog->addPreviewNote(terminal, QStringLiteral("nothing would change"));
            // The identity this terminal keeps (or takes on the user's word) is
            // said beside its changes, so a clone's preview shows what stays.
            if (!r.detail.empty())
                dialog->addPreviewNote(terminal, text(r.detail));
        } else {
            dialog->addPreviewNote(terminal, text(outcomeSentence(fleet::outcomeText(r.outcome), r.detail)));
        }
    }
}

// Reads the file, adds rows for new addresses, checks the MAC lines against the table, keeps the
// inventory for later applies and queries what was added. A file that cannot be read leaves the
// former inventory in place.
void FleetWindow::importInventory()
{
    const QString path =
        m_fileChooser(QStringLiteral("Import Inventory"), QStringLiteral("inventory.csv"), false);
    if (path.isEmpty())
        return;
    std::string error;
    std::optional<fleet::Inventory> inventory = fleet::loadInventory(path.toStdString(), error);
    if (!inventory) {
        showMessage(this, text(error), QMessageBox::Warning);
        return;
    }
    // Lines by address become rows; lines by MAC find the row whose terminal
    // has that MAC, and a MAC no row has is told, not guessed.
    std::vector<std::string> added;
    QStringList unknownMacs;
    for (const fleet::InventoryLine& line : inventory->lines) {
        if (!line.address.empty()) {
            // True only for an address that became a new row, so terminals already listed are not
            // queried again.
            if (m_model->addAddress(line.address))
                added.push_back(line.address);
            continue;
        }
        bool found = false;
        // Only the row's MAC is normalised here; the line's must already be in that form when
        // loadInventory() returns it. The search stops at the first match.
        for (std::size_t r = 0; r < m_model->rows().size() && !found; ++r)
            found = fleet::normalMac(m_model->rows()[r].mac) == line.mac;
        if (!found)
            unknownMacs.append(QStringLiteral("line %1 (%2)").arg(line.lineNumber).arg(text(line.mac)));
    }
    // Moved only after the loop has finished with the lines. It replaces the former inventory as a
    // whole, while a job already holding that one keeps it through its own shared pointer.
    m_inventory = std::make_shared<const fleet::Inventory>(std::move(*inventory));
    if (!unknownMacs.isEmpty())
        showMessage(this,
                    QStringLiteral("No terminal in the table has the MAC of ") +
                        unknownMacs.join(QStringLiteral(", ")) +
                        QStringLiteral(
                            ". Search, then apply: these lines take effect once their terminals are listed."),
                    QMessageBox::Information);
    queryAddresses(added);
}

void FleetWindow::exportConfig()
{
    // The terminal of the ticked or highlighted row, as it last answered.
    const std::optional<std::size_t> index = thisTerminalRow();
    if (!index)
        return;
    const FleetRow& row = m_model->rows()[*index];
    // Looked up by the row's number and not its address. Null means there is no record to export,
    // and the user is told so.
    const DevInfo* record = m_model->rows().record(row.number);
    if (!record) {
        showMessage(this, QStringLiteral("%1 has not answered yet.").arg(text(row.address)),
                    QMessageBox::Information);
        return;
    }
    // Copied because the file chooser may run an event loop, during which a new answer could
    // replace the record. What is saved is the record as it stood when the export was asked for.
    const DevInfo chosen = *record;
    const QString path = m_fileChooser(QStringLiteral("Export config.xml of ") + terminalName(row),
                                       QStringLiteral("config.xml"), true);
    if (path.isEmpty())
        return;
    // Owner-only, as vyrctl's: the document holds the terminal's passwords.
    const paramfile::SaveResult saved = fleet::saveExport(chosen, path.toStdString());
    if (!saved.ok)
        showMessage(this, text(paramfile::saveFailureMessage(saved)), QMessageBox::Warning);
}

// Needs m_tabs to exist, and the page must become the second tab: onJobDone() and the tab handler
// below know it by index 1. It also creates the server field and problem label that
// setHistoryServer() and the history's problem sink write to.
void FleetWindow::buildHistoryTab()
{
    auto* page = new QWidget(this);
    auto* targetLabel = new QLabel(QStringLiteral("&Which terminal:"), page);
    m_historyTarget = new QLineEdit(page);
    m_historyTarget->setObjectName(QStringLiteral("historyTarget"));
    m_historyTarget->setAccessibleName(
        QStringLiteral("History of the terminal (address, identity or device number)"));
    // The buddy makes the label's Alt key move the focus to this field.
    targetLabel->setBuddy(m_historyTarget);
    auto* sinceLabel = new QLabel(QStringLiteral("&Beginning:"), page);
    m_historySince = new QLineEdit(page);
    m_historySince->setObjectName(QStringLiteral("historySince"));
    m_historySince->setAccessibleName(QStringLiteral("History since the date (YYYY-MM-DD)"));
    m_historySince->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    sinceLabel->setBuddy(m_historySince);
    m_historyRefresh = new QPushButton(QStringLiteral("Show"), page);
    m_historyRefresh->setObjectName(QStringLiteral("historyRefresh"));
    m_historyRefresh->setAccessibleName(QStringLiteral("Show the history"));
    m_historyRefresh->setAutoDefault(true);
    // Makes an edit with its label. The edit is returned and the label handed back through
    // `buddy`, because the two are placed in the layout separately later.
    const auto lineEdit = [page](const char* name, const char* accessible, const char* label,
                                 QLabel*& buddy) {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAccessibleName(QString::fromUtf8(accessible));
        buddy = new QLabel(QString::fromUtf8(label), page);
        buddy->setBuddy(edit);
        return edit;
    };
    QLabel *workstationLabel = nullptr, *outcomeLabel = nullptr, *serverLabel = nullptr;
    m_historyWorkstation = lineEdit("historyWorkstation", "History of the workstation (host name)",
                                    "Wor&kstation:", workstationLabel);
    m_historyOutcome =
        lineEdit("historyOutcome", "History with the outcome (such as no answer)", "Outco&me:", outcomeLabel);
    m_historyServer = lineEdit("historyServer", "Shared history server (postgresql:// URL, no password)",
                               "Sharin&g server:", serverLabel);
    m_historyServer->setPlaceholderText(QStringLiteral("postgresql://user@host/db?sslmode=verify-full"));
    auto* filters = new QHBoxLayout;
    filters->addWidget(targetLabel);
    filters->addWidget(m_historyTarget, 1);
    filters->addWidget(sinceLabel);
    filters->addWidget(m_historySince);
    filters->addWidget(workstationLabel);
    filters->addWidget(m_historyWorkstation);
    filters->addWidget(outcomeLabel);
    filters->addWidget(m_historyOutcome);
    filters->addWidget(m_historyRefresh);
    auto* server = new QHBoxLayout;
    server->addWidget(serverLabel);
    server->addWidget(m_historyServer, 1);

    m_historyTable = new QTableWidget(page);
    m_historyTable->setObjectName(QStringLiteral("historyTable"));
    m_historyTable->setAccessibleName(QStringLiteral("History, newest first"));
    // Ten columns here, ten header labels and ten cells in refreshHistory(), in the same order. A
    // new column has to be added in all of them, and the tooltips there go by position.
    m_historyTable->setColumnCount(10);
    m_historyTable->setHorizontalHeaderLabels({QStringLiteral("When (UTC)"), QStringLiteral("Address"),
                                               QStringLiteral("Identity"), QStringLiteral("Device No"),
                                               QStringLiteral("Command"), QStringLiteral("Sent"),
                                               QStringLiteral("Outcome"), QStringLiteral("By"),
                                               QStringLiteral("Workstation"), QStringLiteral("Shared")});
    m_historyTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_historyTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Lets Tab leave the table for the next control instead of walking through the cells.
    m_historyTable->setTabKeyNavigation(false);
    m_historyTable->verticalHeader()->hide();
    m_historyTable->setWordWrap(false);
    // The row height follows the font: a font 16 pixels high gives rows of 24.
    m_historyTable->verticalHeader()->setDefaultSectionSize(m_historyTable->fontMetrics().height() + 8);
    m_historyTable->horizontalHeader()->setStretchLastSection(true);
    m_historyProblem = new QLabel(page);
    m_historyProblem->setObjectName(QStringLiteral("historyProblem"));

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(filters);
    layout->addLayout(server);
    layout->addWidget(m_historyTable, 1);
    layout->addWidget(m_historyProblem);
    m_tabs->addTab(page, QStringLiteral("&History"));

    connect(m_historyRefresh, &QPushButton::clicked, this, &FleetWindow::refreshHistory);
    connect(m_historyTarget, &QLineEdit::returnPressed, this, &FleetWindow::refreshHistory);
    connect(m_historySince, &QLineEdit::returnPressed, this, &FleetWindow::refreshHistory);
    connect(m_historyWorkstation, &QLineEdit::returnPressed, this, &FleetWindow::refreshHistory);
    connect(m_historyOutcome, &QLineEdit::returnPressed, this, &FleetWindow::refreshHistory);
    // The URL takes effect on Enter, not while it is typed. When it is refused there is no
    // refresh, which could otherwise replace the reason shown in the label.
    connect(m_historyServer, &QLineEdit::returnPressed, this, [this] {
        if (setHistoryServer(m_historyServer->text()))
            refreshHistory();
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            refreshHistory();
    });
}

// Reads the history with the fields as filters and rebuilds the table from nothing. Both the wait
// for the database and the read happen on the window's thread. At the end the last outcomes in the
// terminal table are brought up to date as well.
void FleetWindow::refreshHistory()
{
    fleet::HistoryQuery query;
    query.target = m_historyTarget->text().trimmed().toStdString();
    query.since = m_historySince->text().trimmed().toStdString();
    query.workstation = m_historyWorkstation->text().trimmed().toStdString();
    query.outcome = m_historyOutcome->text().trimmed().toStdString();
    std::string error;
    fleet::History* h = history();
    const auto entries = h->read(query, error);
    if (!entries) {
        m_historyProblem->setText(QStringLiteral("History: ") + text(error));
        // Emptied so that rows from an earlier query are not taken for the answer to this one.
        m_historyTable->setRowCount(0);
        return;
    }
    // Newest first; with a server, what this workstation has not yet shared is marked.
    std::size_t waiting = 0;
    m_historyTable->setRowCount(static_cast<int>(entries->size()));
    int row = 0;
    // The entries come oldest first, so they are walked backwards to put the newest in row 0.
    for (auto it = entries->rbegin(); it != entries->rend(); ++it, ++row) {
        QStringList sent;
        // The fields without the command's own prefix ("port=7000" beside "cms"), so what was sent fits.
        const std::string prefix = it->command + ".";
        for (const auto& [field, value] : it->fields) {
            // For the command "cms" the prefix is "cms.", so "cms.port" is shown as "port". A
            // field of another section keeps its full name, and a name shorter than the prefix
            // simply does not match.
            const bool own = field.compare(0, prefix.size(), prefix) == 0;
            sent.append(text(own ? field.substr(prefix.size()) : field) + QStringLiteral("=") + text(value));
        }
        // Adds 1 for a record not yet shared, but only with a server. Without one the count stays
        // 0 and the column is blank.
        waiting += h->hasServer() && !it->shared;
        const QString shared = !h->hasServer() ? QString()
                               : it->shared    ? QStringLiteral("yes")
                                               : QStringLiteral("not yet");
        // A throwaway row, used only so that the identity is shortened by the same function as in
        // the terminal table.
        FleetRow shortened;
        shortened.identity = it->identity;
        const QStringList cells{whenText(it->at),      text(it->address),
                                text(shownCellText(shortened, Column::Identity, 0)),
                                text(it->deviceNo),    text(it->command),
                                sent.join(QStringLiteral(", ")),
                                text(it->outcome),     text(it->origin),
                                text(it->workstation), shared};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Columns 0 and 2 show a shortened time and identity, so their tooltips carry the full
            // text; the others repeat the cell.
            item->setToolTip(c == 0 ? text(it->at) : c == 2 ? text(it->identity) : cells[c]);
            m_historyTable->setItem(row, c, item);
        }
    }
    // Every column as wide as its longest text: the table scrolls sideways
    // rather than cutting what was sent.
    m_historyTable->resizeColumnsToContents();
    // Unshared records take the label first. Otherwise it is cleared, except for a message
    // beginning "History: history server", which a successful read must not wipe away.
    if (waiting)
        m_historyProblem->setText(QStringLiteral("History: %1 of these records are not yet shared; they are "
                                                 "sent when the server answers.")
                                      .arg(waiting));
    else if (!m_historyProblem->text().startsWith(QStringLiteral("History: history server")))
        m_historyProblem->clear();
    loadLastOutcomes();
}

void FleetWindow::loadLastOutcomes()
{
    std::string error;
    const auto latest = history()->latestPerTerminal(error);
    // Set before the result is looked at, so a failed read counts as loaded too.
    // setHistoryServer() clears it again. On failure the outcomes already held are kept.
    m_lastOutcomesLoaded = true;
    if (!latest)
        return;
    m_lastOutcomes.clear();
    for (const fleet::HistoryEntry& e : *latest) {
        // The first 16 characters give the time to the minute: "2026-12-16T18:40:12.345Z" becomes
        // "2026-12-16T18:40".
        const std::string said = e.outcome + " (" + e.workstation + ", " + e.at.substr(0, 16) + ")";
        // Each entry is stored under its identity and its address. The identity is assigned, so a
        // later entry replaces an earlier one; emplace() for the address keeps whichever came
        // first.
        if (!e.identity.empty())
            m_lastOutcomes[e.identity] = said;
        m_lastOutcomes.emplace(e.address, said);
    }
    showLastOutcomes();
}

void FleetWindow::showLastOutcomes()
{
    if (m_lastOutcomes.empty())
        return;
    const FleetRows& rows = m_model->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row that has an outcome is left alone, whether from an action of this window or from
        // an earlier call of this method.
        if (!rows[i].outcome.empty())
            continue;
        // The identity is tried first, because an address can pass to another terminal. A row
        // without an identity, or with one the history does not know, falls back to its address.
        auto it = rows[i].identity.empty() ? m_lastOutcomes.end() : m_lastOutcomes.find(rows[i].identity);
        if (it == m_lastOutcomes.end())
            it = m_lastOutcomes.find(rows[i].address);
        if (it != m_lastOutcomes.end())
            m_model->edit(i).outcome = it->second;
    }
    m_model->editsDone();
}

} // namespace vyr::fleetwin

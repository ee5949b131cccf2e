/*
 * Plays a dialog in memory: the constructor builds records from the dialog's template, start()
 * connects the logic, and the test then acts as the user through methods such as click() and
 * type(). User actions change the records and, where the logic is to be told, call its handlers;
 * the logic works on the same records through the DialogPort methods. Access by the wrong kind of
 * control throws std::logic_error, so a mistaken id fails the test. Questions are answered from
 * queues filled beforehand, and work given to post() waits under a mutex until runPosted().
 */
#include "fake_dialog_port.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vyr::ui::testing {
namespace {

// click() treats these two ids specially: they lead to onOk() or to closing, not to onCommand().
constexpr int kOkId = 1;
constexpr int kCancelId = 2;

const char* kindName(ControlKind kind)
{
    switch (kind) {
    case ControlKind::PushButton:
        return "push button";
    case ControlKind::DefaultPushButton:
        return "default push button";
    case ControlKind::GroupBox:
        return "group box";
    case ControlKind::Label:
        return "label";
    case ControlKind::Edit:
        return "edit";
    case ControlKind::MultiLineEdit:
        return "multi-line edit";
    case ControlKind::CheckBox:
        return "check box";
    case ControlKind::ComboBox:
        return "drop-down list";
    case ControlKind::IpAddress:
        return "address control";
    case ControlKind::ListView:
        return "report list";
    case ControlKind::Icon:
        return "icon";
    }
    // Reached only for a value outside the cases above; without a default label, compilers can
    // warn about a kind the switch lacks.
    return "control";
}

// The kinds text() and setText() accept; an address control, a report list or an icon makes them
// throw.
constexpr std::initializer_list<ControlKind> kTextKinds = {
    ControlKind::PushButton, ControlKind::DefaultPushButton, ControlKind::GroupBox, ControlKind::Label,
    ControlKind::Edit,       ControlKind::MultiLineEdit,     ControlKind::CheckBox, ControlKind::ComboBox};
constexpr std::initializer_list<ControlKind> kEditKinds = {ControlKind::Edit, ControlKind::MultiLineEdit};

} // namespace

FakeDialogPort::FakeDialogPort(int templateId) : m_templateId(templateId)
{
    for (const ControlTemplate& control : dialogTemplate(templateId).controls) {
        // Controls without an id cannot be looked up, so they get no record.
        if (control.id == kNoControlId)
            continue;
        Control value;
        value.kind = control.kind;
        // A drop-down list's template text is not its edit field's.
        if (control.kind != ControlKind::ComboBox)
            value.text = control.text;
        m_controls.emplace(control.id, std::move(value));
    }
}

void FakeDialogPort::start(DialogLogic& logic)
{
    // The logic is kept by pointer and must live until destroy() has run. It is attached before
    // onInitDialog() so that it can already use the port there.
    m_logic = &logic;
    logic.attach(*this);
    logic.onInitDialog();
}

void FakeDialogPort::destroy()
{
    // A repeated call does nothing, so onDestroy() runs at most once.
    if (m_destroyed)
        return;
    m_tick = nullptr;
    {
        // Flag and queue change under one lock: a concurrent post() either gets in before the
        // clear and is discarded, or sees the flag and adds nothing.
        std::lock_guard lock(m_postedMutex);
        m_destroyed = true;
        m_posted.clear();
    }
    // Called after the flag is set, so work that the logic posts from onDestroy() is dropped.
    if (m_logic)
        m_logic->onDestroy();
}

// ---- the user's actions ---------------------------------------------------

void FakeDialogPort::click(int id)
{
    Control& button =
        expect(id, {ControlKind::PushButton, ControlKind::DefaultPushButton, ControlKind::CheckBox});
    if (!button.enabled || !button.visible)
        throw std::logic_error("control " + std::to_string(id) +
                               " cannot be clicked: it is disabled or hidden");
    // Toggled before onCommand(), so the handler reads the new state.
    if (button.kind == ControlKind::CheckBox)
        button.checked = !button.checked;
    // onOk() may return false to keep the dialog open; Cancel closes without asking the logic.
    if (id == kOkId) {
        if (!m_logic || m_logic->onOk())
            close(1);
    } else if (id == kCancelId) {
        close(2);
    } else if (m_logic) {
        m_logic->onCommand(id);
    }
}

void FakeDialogPort::choose(int id, int position)
{
    Control& list = expect(id, {ControlKind::ComboBox});
    if (position < 0 || position >= int(list.entries.size()))
        throw std::logic_error("drop-down list " + std::to_string(id) + " has no entry " +
                               std::to_string(position));
    // select() alone tells the logic nothing, so the user's choice needs the onCommand() that
    // follows.
    select(id, position);
    if (m_logic)
        m_logic->onCommand(id);
}

void FakeDialogPort::type(int id, const std::string& text)
{
    Control& field = expect(id, {ControlKind::Edit, ControlKind::MultiLineEdit, ControlKind::ComboBox});
    field.text = text;
    // A negative limit means no limit.
    if (field.limit >= 0) {
        int chars = 0;
        for (std::size_t i = 0; i < field.text.size(); ++i) {
            // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a cut never
            // splits one. With limit 2, "aéb" is the bytes 61 C3 A9 62: a and é bring the count to
            // 2, and b at index 3 triggers resize(3), leaving "aé".
            if ((static_cast<unsigned char>(field.text[i]) & 0xC0) != 0x80 && chars++ == field.limit) {
                field.text.resize(i);
                break;
            }
        }
    }
    // Text typed over a list's choice drops the choice.
    if (field.kind == ControlKind::ComboBox)
        field.selection = -1;
}

void FakeDialogPort::typeAddress(int id, std::uint32_t hostOrder)
{
    setAddress(id, hostOrder);
}

void FakeDialogPort::clickRow(int id, int row)
{
    const Control& list = expect(id, {ControlKind::ListView});
    // A click outside the rows arrives as -1; with two rows, row 2 does too.
    if (m_logic)
        m_logic->onRowClicked(id, row >= 0 && row < int(list.rows.size()) ? row : -1);
}

void FakeDialogPort::pressEnter()
{
    for (const ControlTemplate& control : dialogTemplate(m_templateId).controls) {
        if (control.kind == ControlKind::DefaultPushButton) {
            const Control& button = m_controls.at(control.id);
            // A disabled or hidden default button swallows the key: the method returns without
            // falling back to onOk().
            if (button.enabled && button.visible)
                click(control.id);
            return;
        }
    }
    // Without a default button in the template, Enter acts as OK.
    if (!m_logic || m_logic->onOk())
        close(1);
}

void FakeDialogPort::pressEscape()
{
    // Like Cancel, this does not consult the logic.
    close(2);
}

void FakeDialogPort::chooseMenuItem(unsigned command)
{
    if (m_logic)
        m_logic->onMenuCommand(command);
}

// ---- what the logic did -----------------------------------------------------

const FakeDialogPort::Control& FakeDialogPort::control(int id) const
{
    const auto found = m_controls.find(id);
    if (found == m_controls.end())
        throw std::logic_error("dialog " + std::to_string(m_templateId) + " has no control " +
                               std::to_string(id));
    return found->second;
}

FakeDialogPort::Control& FakeDialogPort::control(int id)
{
    // The cast is sound because this overload runs on a non-const object; the lookup and its error
    // stay in one place.
    return const_cast<Control&>(std::as_const(*this).control(id));
}

FakeDialogPort::Control& FakeDialogPort::expect(int id, std::initializer_list<ControlKind> kinds)
{
    return const_cast<Control&>(std::as_const(*this).expect(id, kinds));
}

const FakeDialogPort::Control& FakeDialogPort::expect(int id, std::initializer_list<ControlKind> kinds) const
{
    const Control& found = control(id);
    if (std::find(kinds.begin(), kinds.end(), found.kind) == kinds.end())
        throw std::logic_error("control " + std::to_string(id) + " of dialog " +
                               std::to_string(m_templateId) + " is a " + kindName(found.kind));
    return found;
}

std::vector<std::string> FakeDialogPort::row(int id, int rowIndex) const
{
    const Control& list = expect(id, {ControlKind::ListView});
    // A negative index becomes a huge size_t, so at() throws for it as for one past the end.
    return list.rows.at(std::size_t(rowIndex));
}

void FakeDialogPort::answerPassword(const std::string& password, bool forSession, bool onComputer)
{
    PasswordAnswer answer;
    answer.accepted = true;
    answer.password = SecretBytes(password);
    answer.rememberForSession = forSession;
    answer.rememberOnComputer = onComputer;
    // askPassword() takes answers in the order queued, so they must be here before the logic asks.
    m_passwordAnswers.push_back(std::move(answer));
}

std::size_t FakeDialogPort::postedCount() const
{
    std::lock_guard lock(m_postedMutex);
    return m_posted.size();
}

int FakeDialogPort::runPosted()
{
    int ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_postedMutex);
            // Checked on each round, so work that destroys the dialog ends the loop.
            if (m_posted.empty() || m_destroyed)
                return ran;
            work = std::move(m_posted.front());
            m_posted.pop_front();
        }
        // Runs outside the lock because it may call post() or destroy(), which take the same
        // mutex. Work it posts runs in this same call: one item that posts another gives a result
        // of 2.
        work();
        ++ran;
    }
}

void FakeDialogPort::tickTimer()
{
    // Time plays no part: a tick happens when the test calls this, and the interval given to
    // startTimer() is only recorded.
    if (m_tick && !m_destroyed) {
        const std::function<void()> tick = m_tick; // the tick may stop the timer
        tick();
    }
}

// ---- DialogPort ---------------------------------------------------------------

std::string FakeDialogPort::text(int id) const
{
    return expect(id, kTextKinds).text;
}

void FakeDialogPort::setText(int id, const std::string& text)
{
    expect(id, kTextKinds).text = text;
}

void FakeDialogPort::insertAtCaret(int id, const std::string& text)
{
    // The caret of a field the logic fills stays at its end.
    expect(id, kEditKinds).text += text;
}

void FakeDialogPort::makeSecret(int id)
{
    expect(id, {ControlKind::Edit}).secret = true;
}

SecretBytes FakeDialogPort::takeSecret(int id)
{
    Control& field = expect(id, {ControlKind::Edit});
    SecretBytes secret(field.text);
    // Emptied once taken, so a second call returns an empty secret.
    field.text.clear();
    return secret;
}

void FakeDialogPort::setTextLimit(int id, int maxChars)
{
    // Applied by type() to later input; text already there and text from setText() are not cut.
    expect(id, {ControlKind::Edit}).limit = maxChars;
}

bool FakeDialogPort::isChecked(int id) const
{
    return expect(id, {ControlKind::CheckBox}).checked;
}

void FakeDialogPort::setChecked(int id, bool checked)
{
    expect(id, {ControlKind::CheckBox}).checked = checked;
}

void FakeDialogPort::setEntries(int id, const std::vector<std::string>& entries)
{
    Control& list = expect(id, {ControlKind::ComboBox});
    list.entries = entries;
    // The old position would point into the replaced list, so the logic has to select again after
    // filling it.
    list.selection = -1;
    list.text.clear();
}

int FakeDialogPort::entryCount(int id) const
{
    return int(expect(id, {ControlKind::ComboBox}).entries.size());
}

int FakeDialogPort::selection(int id) const
{
    return expect(id, {ControlKind::ComboBox}).selection;
}

void FakeDialogPort::select(int id, int position)
{
    Control& list = expect(id, {ControlKind::ComboBox});
    // Unlike choose(), a position outside the list is no error: -1, for example, clears the choice
    // and the text.
    if (position >= 0 && position < int(list.entries.size())) {
        list.selection = position;
        list.text = list.entries[std::size_t(position)];
    } else {
        list.selection = -1;
        list.text.clear();
    }
}

std::uint32_t FakeDialogPort::address(int id) const
{
    const Control& field = expect(id, {ControlKind::IpAddress});
    return field.addressBlank ? 0 : field.address;
}

bool FakeDialogPort::isAddressBlank(int id) const
{
    return expect(id, {ControlKind::IpAddress}).addressBlank;
}

void FakeDialogPort::setAddress(int id, std::uint32_t hostOrder)
{
    Control& field = expect(id, {ControlKind::IpAddress});
    field.address = hostOrder;
    field.addressBlank = false;
}

void FakeDialogPort::clearAddress(int id)
{
    Control& field = expect(id, {ControlKind::IpAddress});
    field.address = 0;
    field.addressBlank = true;
}

void FakeDialogPort::setColumns(int id, const std::vector<ListColumn>& columns)
{
    expect(id, {ControlKind::ListView}).columns = columns;
}

void FakeDialogPort::clearRows(int id)
{
    Control& list = expect(id, {ControlKind::ListView});
    // rows and marks run in parallel, one mark per row, so they are cleared and grown together.
    list.rows.clear();
    list.marks.clear();
}

void FakeDialogPort::insertRow(int id, int position, const std::vector<std::string>& cells)
{
    Control& list = expect(id, {ControlKind::ListView});
    // Out-of-range positions are clamped: with three rows, 99 appends at 3 and -5 inserts at 0.
    const auto at = std::size_t(std::clamp(position, 0, int(list.rows.size())));
    list.rows.insert(list.rows.begin() + std::ptrdiff_t(at), cells);
    list.marks.insert(list.marks.begin() + std::ptrdiff_t(at), RowMark::None);
}

int FakeDialogPort::rowCount(int id) const
{
    return int(expect(id, {ControlKind::ListView}).rows.size());
}

std::string FakeDialogPort::cellText(int id, int row, int column) const
{
    const Control& list = expect(id, {ControlKind::ListView});
    // A cell outside the list reads as empty, whereas row() throws.
    if (row < 0 || row >= int(list.rows.size()))
        return {};
    const std::vector<std::string>& cells = list.rows[std::size_t(row)];
    return column >= 0 && column < int(cells.size()) ? cells[std::size_t(column)] : std::string();
}

void FakeDialogPort::setRowMark(int id, int row, RowMark mark)
{
    Control& list = expect(id, {ControlKind::ListView});
    if (row >= 0 && row < int(list.marks.size()))
        list.marks[std::size_t(row)] = mark;
}

void FakeDialogPort::setEnabled(int id, bool enabled)
{
    control(id).enabled = enabled;
}

bool FakeDialogPort::isEnabled(int id) const
{
    return control(id).enabled;
}

void FakeDialogPort::setVisible(int id, bool visible)
{
    control(id).visible = visible;
}

void FakeDialogPort::setFocus(int id)
{
    // Called only for its exception on an unknown id.
    control(id);
    m_focus = id;
}

void FakeDialogPort::showStatus(const std::string& text)
{
    m_statuses.push_back(text);
}

void FakeDialogPort::showMessage(const std::string& text, MessageKind kind)
{
    m_messages.push_back({text, kind});
}

bool FakeDialogPort::askYesNo(const std::string& text)
{
    m_yesNoQuestions.push_back(text);
    // With no answer queued, the question counts as answered no.
    if (m_yesNoAnswers.empty())
        return false;
    const bool yes = m_yesNoAnswers.front();
    m_yesNoAnswers.pop_front();
    return yes;
}

PasswordAnswer FakeDialogPort::askPassword(PasswordQuestion question)
{
    // The typed text is copied for the test to inspect, which must happen before the wipe below.
    m_passwordQuestions.push_back({question.terminal, question.keyringAvailable,
                                   std::string(question.typed.c_str(), question.typed.size())});
    question.typed.wipe();
    if (m_passwordAnswers.empty())
        return {};
    PasswordAnswer answer = std::move(m_passwordAnswers.front());
    m_passwordAnswers.pop_front();
    return answer;
}

AdminPasswordAnswer FakeDialogPort::askAdminPasswords(const AdminPasswordQuestion& question)
{
    m_adminQuestions.push_back(question);
    if (m_adminAnswers.empty())
        return {};
    AdminPasswordAnswer answer = std::move(m_adminAnswers.front());
    m_adminAnswers.pop_front();
    return answer;
}

void FakeDialogPort::post(std::function<void()> work)
{
    std::lock_guard lock(m_postedMutex);
    // Work posted after destroy() is silently dropped, so a late caller never reaches a logic that
    // is gone.
    if (!m_destroyed)
        m_posted.push_back(std::move(work));
}

void FakeDialogPort::startTimer(int intervalMs, std::function<void()> tick)
{
    m_timerInterval = intervalMs;
    // Replaces an earlier tick; one timer exists per port.
    m_tick = std::move(tick);
}

void FakeDialogPort::stopTimer()
{
    m_tick = nullptr;
}

int FakeDialogPort::runChild(int templateId, DialogLogic& logic)
{
    m_children.push_back({templateId, &logic});
    // The child is a fresh port living only for this call; it takes over neither the queued
    // answers nor the child script of its parent.
    FakeDialogPort child(templateId);
    child.start(logic);
    // The script plays the user in the child; without one, the child is cancelled with 2.
    const int result = m_childScript ? m_childScript(child) : (child.close(2), 2);
    child.destroy();
    // The code the child was closed with wins over the script's return value: a script that clicks
    // OK and returns 0 still gives 1 if onOk() agrees.
    return child.closedWith().value_or(result);
}

void FakeDialogPort::close(int result)
{
    // The first result stays: Escape after an accepted OK leaves 1. Closing does not destroy; that
    // takes a separate destroy().
    if (!m_closedWith)
        m_closedWith = result;
}

} // namespace vyr::ui::testing

/*
 * Plays the part of a dialog for window logic under test: control values live in maps keyed by
 * number, and a question is recorded before a scripted answer is taken for it. open() has to come
 * first, because the user actions reach the logic through the pointer it sets. Such an action
 * changes the control's record and then calls the logic, which can read the new value back through
 * the same port. Posted work stays queued until runPosted() is called.
 */
#include "fake_dialog_port.h"

#include <utility>

namespace vyr::ui::testing {

// A const lookup cannot insert into the map, so a number nobody has used yet reads as one shared
// default record: enabled, visible, unchecked, nothing selected.
const FakeDialogPort::Control& FakeDialogPort::control(int id) const
{
    static const Control untouched;
    const auto found = controls.find(id);
    return found == controls.end() ? untouched : found->second;
}

void FakeDialogPort::type(int id, const std::string& text)
{
    // An edit with a limit takes the characters up to it.
    Control& field = control(id);
    field.text = text;
    if (field.limit < 0)
        return;
    int chars = 0;
    for (std::size_t i = 0; i < field.text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the limit
        // is in characters and the cut never splits one.
        if ((static_cast<unsigned char>(field.text[i]) & 0xC0) == 0x80)
            continue;
        // The count is compared before it grows, so the cut falls on the first byte past the
        // limit: with limit 2 and "abc", i = 2 finds chars == 2 and "ab" stays.
        if (chars++ == field.limit) {
            field.text.resize(i);
            return;
        }
    }
}

void FakeDialogPort::choose(int id, int position)
{
    // The selection is stored before the logic hears of it, so its handler sees the new one. A
    // position outside the list becomes -1 and is still reported.
    select(id, position);
    if (logic)
        logic->onCommand(id);
}

void FakeDialogPort::click(int id)
{
    // A disabled control takes no click.
    if (!control(id).enabled || !logic)
        return;
    logic->onCommand(id);
}

void FakeDialogPort::tick(int id, bool checked)
{
    if (!control(id).enabled)
        return;
    control(id).checked = checked;
    if (logic)
        logic->onCommand(id);
}

bool FakeDialogPort::pressEnter()
{
    const bool mayClose = logic && logic->onOk();
    if (mayClose)
        closedWith = 1;
    return mayClose;
}

void FakeDialogPort::openMenuItem(unsigned command)
{
    for (const MenuItem& item : logic->contextMenu())
        if (item.command == int(command) && item.enabled)
            logic->onMenuCommand(command);
}

SecretBytes FakeDialogPort::takeSecret(int id)
{
    Control& field = control(id);
    SecretBytes secret(field.text);
    field.text.clear();
    return secret;
}

void FakeDialogPort::setEntries(int id, const std::vector<std::string>& entries)
{
    Control& list = control(id);
    list.entries = entries;
    // The old position could lie beyond the new entries, so replacing them drops the choice.
    list.selection = -1;
}

void FakeDialogPort::select(int id, int position)
{
    Control& list = control(id);
    list.selection = position >= 0 && position < int(list.entries.size()) ? position : -1;
}

void FakeDialogPort::setAddress(int id, std::uint32_t hostOrder)
{
    Control& field = control(id);
    field.address = hostOrder;
    field.addressBlank = false;
}

void FakeDialogPort::clearAddress(int id)
{
    Control& field = control(id);
    field.address = 0;
    field.addressBlank = true;
}

void FakeDialogPort::insertRow(int id, int position, const std::vector<std::string>& cells)
{
    auto& list = rows[id];
    // Any position outside the list appends, so -1 means "at the end".
    if (position < 0 || position > int(list.size()))
        position = int(list.size());
    list.insert(list.begin() + position, cells);
}

int FakeDialogPort::rowCount(int id) const
{
    const auto found = rows.find(id);
    return found == rows.end() ? 0 : int(found->second.size());
}

std::string FakeDialogPort::cellText(int id, int row, int column) const
{
    const auto found = rows.find(id);
    if (found == rows.end() || row < 0 || row >= int(found->second.size()))
        return {};
    const auto& cells = found->second[std::size_t(row)];
    return column >= 0 && column < int(cells.size()) ? cells[std::size_t(column)] : std::string();
}

bool FakeDialogPort::askYesNo(const std::string& text)
{
    yesNoQuestions.push_back(text);
    if (yesNoAnswers.empty())
        return false;
    const bool yes = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return yes;
}

PasswordAnswer FakeDialogPort::askPassword(PasswordQuestion question)
{
    passwordQuestions.push_back(std::move(question));
    if (passwordAnswers.empty())
        return {};
    PasswordAnswer answer = std::move(passwordAnswers.front());
    passwordAnswers.pop_front();
    return answer;
}

AdminPasswordAnswer FakeDialogPort::askAdminPasswords(const AdminPasswordQuestion& question)
{
    adminQuestions.push_back(question);
    if (adminAnswers.empty())
        return {};
    AdminPasswordAnswer answer = std::move(adminAnswers.front());
    adminAnswers.pop_front();
    return answer;
}

void FakeDialogPort::startTimer(int intervalMs, std::function<void()> tick)
{
    timerInterval = intervalMs;
    timerTick = std::move(tick);
}

int FakeDialogPort::runChild(int templateId, DialogLogic& child)
{
    childTemplates.push_back(templateId);
    if (childRunner)
        return childRunner(templateId, child);
    return 2;
}

void FakeDialogPort::runPosted()
{
    while (!posted.empty()) {
        // The work leaves the queue before it runs, because it may post more; the loop then runs
        // that too.
        auto work = std::move(posted.front());
        posted.pop_front();
        work();
    }
}

void open(FakeDialogPort& port, DialogLogic& logic)
{
    port.logic = &logic;
    logic.attach(port);
    logic.onInitDialog();
}

} // namespace vyr::ui::testing

// A dialog for testing the window logic without a toolkit: the template's
// controls as plain values keyed by their numbers, what the logic showed and
// asked recorded, questions answered from scripts, posted work run when the
// test says so.
//
// A control number the template does not have, or a call that does not fit
// the control's kind (an address asked of a button), throws std::logic_error:
// the logic reaching a control that is not there is a fault of the logic.
//
// The user's actions (click, choose, type, Enter) go to the attached logic as
// the Qt and Win32 dialogs hand them over: button 1 is OK (onOk, then the
// dialog closes with 1 if the logic agrees), button 2 is Cancel (closes with 2).
#pragma once

#include "dialog_port.h"
#include "dialog_templates.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vyr::ui::testing {

class FakeDialogPort : public DialogPort {
public:
    struct Control {
        ControlKind kind = ControlKind::Label;
        std::string text;
        bool checked = false;
        std::vector<std::string> entries;
        int selection = -1;
        std::uint32_t address = 0;
        bool addressBlank = true;
        std::vector<ListColumn> columns;
        std::vector<std::vector<std::string>> rows;
        std::vector<RowMark> marks;
        bool enabled = true;
        bool visible = true;
        bool secret = false;
        int limit = -1; // the characters an edit takes from typing; -1: no limit
    };
    struct Message {
        std::string text;
        MessageKind kind;
    };
    // A password question as the logic asked it (the typed password put back, as text).
    struct AskedPassword {
        std::string terminal;
        bool keyringAvailable;
        std::string typed;
    };
    struct ChildRun {
        int templateId;
        DialogLogic* logic;
    };

    explicit FakeDialogPort(int templateId);
    int templateId() const { return m_templateId; }

    // Attaches `logic` and runs its onInitDialog (as a dialog does before it shows).
    void start(DialogLogic& logic);
    // The dialog goes: onDestroy; posted work and timer ticks are dropped from now on.
    void destroy();

    // ---- the user's actions ----
    void click(int id);
    // Chooses an entry of a drop-down list in the list (select, then onCommand).
    void choose(int id, int position);
    // Types over an edit's text (or a drop-down list's edit field, which drops
    // its choice); an edit with a limit takes the characters up to it.
    void type(int id, const std::string& text);
    void typeAddress(int id, std::uint32_t hostOrder);
    void clickRow(int id, int row);
    // Enter with the focus outside a push button: the default button, or OK.
    void pressEnter();
    void pressEscape();
    void chooseMenuItem(unsigned command);

    // ---- what the logic did ----
    const Control& control(int id) const;
    Control& control(int id);
    std::vector<std::string> row(int id, int rowIndex) const;
    const std::vector<std::string>& statuses() const { return m_statuses; }
    std::string lastStatus() const { return m_statuses.empty() ? std::string() : m_statuses.back(); }
    const std::vector<Message>& messages() const { return m_messages; }
    const std::vector<std::string>& yesNoQuestions() const { return m_yesNoQuestions; }
    const std::vector<AskedPassword>& passwordQuestions() const { return m_passwordQuestions; }
    const std::vector<AdminPasswordQuestion>& adminQuestions() const { return m_adminQuestions; }
    const std::vector<ChildRun>& children() const { return m_children; }
    int focus() const { return m_focus; }
    // The result the dialog was closed with, if it was.
    std::optional<int> closedWith() const { return m_closedWith; }
    bool timerRunning() const { return static_cast<bool>(m_tick); }
    int timerInterval() const { return m_timerInterval; }

    // ---- scripted answers (an empty script answers No / Cancel) ----
    void answerYesNo(bool yes) { m_yesNoAnswers.push_back(yes); }
    void answerPassword(PasswordAnswer answer) { m_passwordAnswers.push_back(std::move(answer)); }
    // Accepts with `password`, remembering as told.
    void answerPassword(const std::string& password, bool forSession = false, bool onComputer = false);
    void answerAdminPasswords(AdminPasswordAnswer answer) { m_adminAnswers.push_back(std::move(answer)); }
    // How a child dialog runs: the test gets the child's port (already started
    // on the logic) and returns its result. Without one the child is closed
    // with 2 at once.
    using ChildScript = std::function<int(FakeDialogPort& child)>;
    void onChild(ChildScript script) { m_childScript = std::move(script); }

    // ---- the window's thread ----
    std::size_t postedCount() const;
    // Runs posted work in order, including work posted meanwhile; how many ran.
    int runPosted();
    // One tick of the timer, if it runs.
    void tickTimer();

    // DialogPort.
    std::string text(int id) const override;
    void setText(int id, const std::string& text) override;
    void insertAtCaret(int id, const std::string& text) override;
    void makeSecret(int id) override;
    SecretBytes takeSecret(int id) override;
    void setTextLimit(int id, int maxChars) override;
    bool isChecked(int id) const override;
    void setChecked(int id, bool checked) override;
    void setEntries(int id, const std::vector<std::string>& entries) override;
    int entryCount(int id) const override;
    int selection(int id) const override;
    void select(int id, int position) override;
    std::uint32_t address(int id) const override;
    bool isAddressBlank(int id) const override;
    void setAddress(int id, std::uint32_t hostOrder) override;
    void clearAddress(int id) override;
    void setColumns(int id, const std::vector<ListColumn>& columns) override;
    void clearRows(int id) override;
    void insertRow(int id, int position, const std::vector<std::string>& cells) override;
    int rowCount(int id) const override;
    std::string cellText(int id, int row, int column) const override;
    void setRowMark(int id, int row, RowMark mark) override;
    void setEnabled(int id, bool enabled) override;
    bool isEnabled(int id) const override;
    void setVisible(int id, bool visible) override;
    void setFocus(int id) override;
    void showStatus(const std::string& text) override;
    void showMessage(const std::string& text, MessageKind kind) override;
    bool askYesNo(const std::string& text) override;
    PasswordAnswer askPassword(PasswordQuestion question) override;
    AdminPasswordAnswer askAdminPasswords(const AdminPasswordQuestion& question) override;
    void post(std::function<void()> work) override;
    void startTimer(int intervalMs, std::function<void()> tick) override;
    void stopTimer() override;
    int runChild(int templateId, DialogLogic& logic) override;
    void close(int result) override;

private:
    Control& expect(int id, std::initializer_list<ControlKind> kinds);
    const Control& expect(int id, std::initializer_list<ControlKind> kinds) const;

    int m_templateId;
    std::map<int, Control> m_controls;
    DialogLogic* m_logic = nullptr;
    bool m_destroyed = false;
    int m_focus = kNoControlId;
    std::vector<std::string> m_statuses;
    std::vector<Message> m_messages;
    std::vector<std::string> m_yesNoQuestions;
    std::deque<bool> m_yesNoAnswers;
    std::vector<AskedPassword> m_passwordQuestions;
    std::deque<PasswordAnswer> m_passwordAnswers;
    std::vector<AdminPasswordQuestion> m_adminQuestions;
    std::deque<AdminPasswordAnswer> m_adminAnswers;
    std::vector<ChildRun> m_children;
    ChildScript m_childScript;
    mutable std::mutex m_postedMutex; // post() may be called from any thread
    std::deque<std::function<void()>> m_posted;
    std::function<void()> m_tick;
    int m_timerInterval = 0;
    std::optional<int> m_closedWith;
};

} // namespace vyr::ui::testing

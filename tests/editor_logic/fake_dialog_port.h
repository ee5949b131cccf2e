// A dialog without a toolkit for tests of the window logic: every control is
// a plain record reached by its number, message boxes and questions are
// recorded and answered from scripted answers, posted work waits until the
// test runs it.
#pragma once

#include "dialog_port.h"

#include <deque>
#include <map>

namespace vyr::ui::testing {

class FakeDialogPort : public DialogPort {
public:
    struct Control {
        std::string text;
        bool checked = false;
        std::vector<std::string> entries;
        int selection = -1;
        std::uint32_t address = 0;
        bool addressBlank = true;
        bool enabled = true;
        bool visible = true;
        bool secret = false;
        int limit = -1; // characters an edit takes; -1: no limit
    };
    struct Message {
        std::string text;
        MessageKind kind;
    };

    // The control numbered `id` (made on first use, as every template control exists).
    Control& control(int id) { return controls[id]; }
    const Control& control(int id) const;

    // What a person does: types a text (replacing the field's), picks a list
    // entry (the logic hears of it), clicks a button or check box, presses Enter.
    void type(int id, const std::string& text);
    void choose(int id, int position);
    void click(int id);
    void tick(int id, bool checked);
    bool pressEnter(); // whether the dialog may close
    void openMenuItem(unsigned command);

    // DialogPort.
    std::string text(int id) const override { return control(id).text; }
    void setText(int id, const std::string& text) override { control(id).text = text; }
    void insertAtCaret(int id, const std::string& text) override { control(id).text += text; }
    void makeSecret(int id) override { control(id).secret = true; }
    SecretBytes takeSecret(int id) override;
    void setTextLimit(int id, int maxChars) override { control(id).limit = maxChars; }
    bool isChecked(int id) const override { return control(id).checked; }
    void setChecked(int id, bool checked) override { control(id).checked = checked; }
    void setEntries(int id, const std::vector<std::string>& entries) override;
    int entryCount(int id) const override { return int(control(id).entries.size()); }
    int selection(int id) const override { return control(id).selection; }
    void select(int id, int position) override;
    std::uint32_t address(int id) const override { return control(id).addressBlank ? 0 : control(id).address; }
    bool isAddressBlank(int id) const override { return control(id).addressBlank; }
    void setAddress(int id, std::uint32_t hostOrder) override;
    void clearAddress(int id) override;
    void setColumns(int, const std::vector<ListColumn>&) override {}
    void clearRows(int id) override { rows[id].clear(); }
    void insertRow(int id, int position, const std::vector<std::string>& cells) override;
    int rowCount(int id) const override;
    std::string cellText(int id, int row, int column) const override;
    void setRowMark(int, int, RowMark) override {}
    void setEnabled(int id, bool enabled) override { control(id).enabled = enabled; }
    bool isEnabled(int id) const override { return control(id).enabled; }
    void setVisible(int id, bool visible) override { control(id).visible = visible; }
    void setFocus(int id) override { focus = id; }
    void showStatus(const std::string& text) override { statuses.push_back(text); }
    void showMessage(const std::string& text, MessageKind kind) override { messages.push_back({text, kind}); }
    bool askYesNo(const std::string& text) override;
    PasswordAnswer askPassword(PasswordQuestion question) override;
    AdminPasswordAnswer askAdminPasswords(const AdminPasswordQuestion& question) override;
    void post(std::function<void()> work) override { posted.push_back(std::move(work)); }
    void startTimer(int intervalMs, std::function<void()> tick) override;
    void stopTimer() override { timerTick = nullptr; }
    int runChild(int templateId, DialogLogic& logic) override;
    void close(int result) override { closedWith = result; }

    // Runs the posted work, in order, including work posted meanwhile.
    void runPosted();

    DialogLogic* logic = nullptr; // set by open()
    std::map<int, Control> controls;
    std::map<int, std::vector<std::vector<std::string>>> rows;
    std::vector<Message> messages;
    std::vector<std::string> statuses;
    int focus = 0;
    int closedWith = 0; // 0: still open

    std::vector<std::string> yesNoQuestions;
    std::deque<bool> yesNoAnswers; // none left: No
    std::vector<PasswordQuestion> passwordQuestions;
    std::deque<PasswordAnswer> passwordAnswers; // none left: cancelled
    std::vector<AdminPasswordQuestion> adminQuestions;
    std::deque<AdminPasswordAnswer> adminAnswers; // none left: cancelled

    std::deque<std::function<void()>> posted;
    std::function<void()> timerTick;
    int timerInterval = 0;

    // runChild: which templates were opened, and what each child dialog does
    // while it is open (none: it is closed with Cancel at once).
    std::vector<int> childTemplates;
    std::function<int(int templateId, DialogLogic& logic)> childRunner;
};

// Attaches `logic` to `port` and opens the dialog (attach, then onInitDialog).
void open(FakeDialogPort& port, DialogLogic& logic);

} // namespace vyr::ui::testing

// The window logic's view of a dialog built from one of the program's
// templates (res/dialog_templates.h), and the dialog's view of its logic.
//
// The logic (the device list window, the editor, the About box) knows no
// toolkit: it reaches its controls by their template numbers through a
// DialogPort, and the dialog hands it the user's actions through DialogLogic.
// Each front end (Qt, Win32) implements DialogPort once, for every template;
// no handler is written twice.
//
// Texts cross the port as UTF-8. Every call is made on the window's thread,
// except post(), which any thread may call.
#pragma once

#include "secret_bytes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vyr::ui {

class DialogLogic;

enum class MessageKind { Information, Warning };

// What a report-style list shows beside a row's first cell.
enum class RowMark {
    None,
    Locked // the terminal asks for its password (a padlock, and a tooltip saying so)
};

struct ListColumn {
    std::string title;
    int width; // pixels at 96 dots per inch
};

// The question a locked terminal's opening starts with.
struct PasswordQuestion {
    std::string terminal;          // how the terminal is named: "Terminal 3 at 10.0.0.7"
    bool keyringAvailable = false; // "Remember on this computer" is offered
    SecretBytes typed;             // put back into the field after an unauthenticated refusal
};
struct PasswordAnswer {
    bool accepted = false;
    SecretBytes password;
    bool rememberForSession = false;
    bool rememberOnComputer = false;
};

// Setting, changing or removing a terminal's own password.
enum class AdminQuestionKind { Set, Change, Remove };
struct AdminPasswordQuestion {
    AdminQuestionKind kind = AdminQuestionKind::Set;
    std::string terminal;
};
struct AdminPasswordAnswer {
    bool accepted = false;
    SecretBytes current;   // Change, Remove
    SecretBytes next;      // Set, Change (already typed twice alike)
    SecretBytes setupCode; // Set: the label on the unit; empty when none was typed
};

// An item of a context menu the logic offers (the editor's terminal password items).
struct MenuItem {
    int command;
    std::string text;
    bool enabled = true;
};

class DialogPort {
public:
    virtual ~DialogPort() = default;

    // Edits, labels, buttons, check boxes: their text.
    virtual std::string text(int id) const = 0;
    virtual void setText(int id, const std::string& text) = 0;
    // A multi-line edit: `text` goes where the caret is, replacing the
    // selection; the insertion cannot be undone.
    virtual void insertAtCaret(int id, const std::string& text) = 0;
    // An edit whose text is a secret: shown as dots, never copied out; the
    // port wipes what it held when it is emptied or the dialog goes.
    virtual void makeSecret(int id) = 0;
    virtual SecretBytes takeSecret(int id) = 0; // the text as UTF-8; the field is emptied
    // An edit takes no more than `maxChars` characters (as the platform's
    // edit counts them) from typing or pasting. A front end without such a
    // limit may leave this out: the logic checks the length it reads anyway.
    virtual void setTextLimit(int /*id*/, int /*maxChars*/) {}

    // Check boxes.
    virtual bool isChecked(int id) const = 0;
    virtual void setChecked(int id, bool checked) = 0;

    // Drop-down lists: their entries and the selected position (-1: none).
    // Filling a list selects nothing; selecting a position the list does not
    // have leaves it without a selection, as the platform's list does.
    virtual void setEntries(int id, const std::vector<std::string>& entries) = 0;
    virtual int entryCount(int id) const = 0;
    virtual int selection(int id) const = 0;
    virtual void select(int id, int position) = 0;

    // The IPv4 address control: the address in host byte order; a control
    // whose four fields are all empty is blank (and reads 0).
    virtual std::uint32_t address(int id) const = 0;
    virtual bool isAddressBlank(int id) const = 0;
    virtual void setAddress(int id, std::uint32_t hostOrder) = 0;
    virtual void clearAddress(int id) = 0;

    // The report-style list: columns, rows of cells (row 0 is the top).
    virtual void setColumns(int id, const std::vector<ListColumn>& columns) = 0;
    virtual void clearRows(int id) = 0;
    virtual void insertRow(int id, int position, const std::vector<std::string>& cells) = 0;
    virtual int rowCount(int id) const = 0;
    virtual std::string cellText(int id, int row, int column) const = 0;
    virtual void setRowMark(int id, int row, RowMark mark) = 0;

    // Any control.
    virtual void setEnabled(int id, bool enabled) = 0;
    virtual bool isEnabled(int id) const = 0;
    virtual void setVisible(int id, bool visible) = 0;
    virtual void setFocus(int id) = 0;

    // The status line below the template's controls: what became of the last command.
    virtual void showStatus(const std::string& text) = 0;
    // A message box captioned with the program's name, one OK button.
    virtual void showMessage(const std::string& text, MessageKind kind) = 0;
    // A warning with Yes and No, No the default; whether Yes was chosen.
    virtual bool askYesNo(const std::string& text) = 0;
    // The questions of locked terminals, drawn by the front end.
    virtual PasswordAnswer askPassword(PasswordQuestion question) = 0;
    virtual AdminPasswordAnswer askAdminPasswords(const AdminPasswordQuestion& question) = 0;

    // Any thread: `work` runs later on the window's thread, in the order
    // posted; never once the dialog is gone.
    virtual void post(std::function<void()> work) = 0;
    // Runs `tick` on the window's thread every `intervalMs` until stopTimer.
    virtual void startTimer(int intervalMs, std::function<void()> tick) = 0;
    virtual void stopTimer() = 0;

    // Opens the dialog of template `templateId` run by `logic`, modally, and
    // returns when it is closed; the dialog's result (1 OK, 2 Cancel/Close).
    virtual int runChild(int templateId, DialogLogic& logic) = 0;
    // Ends this dialog with `result`.
    virtual void close(int result) = 0;
};

// What a dialog hands its logic. The logic gets its port at attach(), before
// anything else, and keeps it for the dialog's life.
class DialogLogic {
public:
    virtual ~DialogLogic() = default;

    virtual void attach(DialogPort& port) = 0;
    // The dialog's controls exist and are about to be shown (once).
    virtual void onInitDialog() {}
    // A push button or check box was clicked (by mouse, Space or its
    // accelerator), or a drop-down list's selection was changed by the user.
    virtual void onCommand(int id) = 0;
    // A click on a row of a list (-1: on no row).
    virtual void onRowClicked(int /*id*/, int /*row*/) {}
    // Enter, or the OK button: whether the dialog may close.
    virtual bool onOk() { return true; }
    // An item of the system menu (or what stands for it), or of the context menu.
    virtual void onMenuCommand(unsigned /*command*/) {}
    // The items the dialog's context menu offers now (none: no menu).
    virtual std::vector<MenuItem> contextMenu() { return {}; }
    // The dialog is going: stop anything that would reach it later.
    virtual void onDestroy() {}
};

} // namespace vyr::ui

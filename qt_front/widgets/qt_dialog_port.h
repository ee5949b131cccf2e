// The Qt front end of the window logic: a dialog built from any of the
// program's templates that is also the logic's DialogPort. It hands the user's
// actions to the DialogLogic it runs, and carries out what the logic asks of
// its controls. The same class serves the device list window, the editor and
// the About box; no window has a handler of its own.
//
// What reaches the logic:
//   a push button clicked           onCommand(id); button 1 is OK: onOk(), and
//                                   the dialog closes with 1 when it agrees;
//                                   button 2 is Cancel: the dialog closes with 2
//   a check box clicked             onCommand(id)
//   a list entry chosen by the user onCommand(id) (never a choice the code makes)
//   a row of a report list clicked  onRowClicked(id, row)
//   Enter                           the focused push button's click; anywhere
//                                   else the default button's (OK when none is)
//   Esc, the window's close button  the dialog closes with 2
//   the right button                the logic's context menu, its choice as
//                                   onMenuCommand(command)
//   the dialog going                onDestroy(), once (detachLogic)
//
// Every dialog except the About box has the status line below its controls.
#pragma once

#include "dialog_port.h"
#include "template_dialog.h"

#include <QSet>
#include <functional>

class QMenu;
class QTimer;

namespace vyr {

class QtDialogPort : public TemplateDialog, public ui::DialogPort {
    Q_OBJECT
public:
    explicit QtDialogPort(int templateId, QWidget* parent = nullptr);
    // Wipes the secret fields. A class that owns its logic detaches it in its
    // own destructor, before the logic goes.
    ~QtDialogPort() override;

    // Hands the dialog to `logic` (logic.attach). The logic outlives the
    // dialog, or is detached before it goes.
    void attachLogic(ui::DialogLogic& logic);
    // Runs the logic's onInitDialog, once: from the first show, or earlier
    // when the owner calls it (a dialog run by a modal runner in a test is
    // never shown).
    void initDialog();
    // The dialog is going: onDestroy, once; nothing reaches the logic after.
    void detachLogic();
    ui::DialogLogic* logic() const { return m_logic; }

    // How child dialogs and questions are run (exec() by default; tests look
    // at the dialog instead of running a modal loop). Child dialogs get the
    // same runner.
    using ModalRunner = std::function<void(QDialog&)>;
    void setModalRunner(ModalRunner runner);
    const ModalRunner& modalRunner() const { return m_modalRunner; }
    void runModal(QDialog& dialog);

    // The menu the right button opens: the logic's items, each choice handed
    // to onMenuCommand. Null when the logic offers none. The menu is the
    // caller's (parented to this dialog).
    QMenu* buildContextMenu();

    // The QWidget members the port's names would otherwise hide.
    using QDialog::close;
    using QObject::startTimer;
    using QWidget::isEnabled;
    using QWidget::setEnabled;
    using QWidget::setFocus;
    using QWidget::setVisible;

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
    void setColumns(int id, const std::vector<ui::ListColumn>& columns) override;
    void clearRows(int id) override;
    void insertRow(int id, int position, const std::vector<std::string>& cells) override;
    int rowCount(int id) const override;
    std::string cellText(int id, int row, int column) const override;
    void setRowMark(int id, int row, ui::RowMark mark) override;
    void setEnabled(int id, bool enabled) override;
    bool isEnabled(int id) const override;
    void setVisible(int id, bool visible) override;
    void setFocus(int id) override;
    void showStatus(const std::string& text) override;
    void showMessage(const std::string& text, ui::MessageKind kind) override;
    bool askYesNo(const std::string& text) override;
    ui::PasswordAnswer askPassword(ui::PasswordQuestion question) override;
    ui::AdminPasswordAnswer askAdminPasswords(const ui::AdminPasswordQuestion& question) override;
    void post(std::function<void()> work) override;
    void startTimer(int intervalMs, std::function<void()> tick) override;
    void stopTimer() override;
    int runChild(int templateId, ui::DialogLogic& logic) override;
    void close(int result) override;

public slots:
    // OK (Enter, button 1, a caller's accept()): closes with 1 when the logic agrees.
    void accept() override;
    // Cancel (Esc, button 2, the window's close button): closes with 2.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QWidget* requireControl(int id) const;
    template <class T> T* requireControlAs(int id) const;
    void connectControls();
    void buttonClicked(int id);
    // Enter outside a push button: the default button's command.
    void defaultCommand();

    ui::DialogLogic* m_logic = nullptr;
    bool m_initDone = false;
    ModalRunner m_modalRunner;
    QTimer* m_timer = nullptr;
    QSet<int> m_secretIds;
};

} // namespace vyr

/*
 * Carries the logic's requests, addressed by control id, to the Qt widgets of a template dialog,
 * and the user's actions back to the logic. The constructor wires the signals once, and each
 * handler looks at m_logic when it fires, so nothing reaches a logic that is not attached. The
 * order is attachLogic, initDialog, the run of the dialog, then detachLogic. A request for an id
 * the template lacks logs a warning and does nothing, or returns a neutral value such as an empty
 * string, 0 or -1.
 */
#include "qt_dialog_port.h"

#include "admin_password_dialog.h"
#include "choice_list_guard.h"
#include "grid_line_delegate.h"
#include "ip_address_edit.h"
#include "lock_icon.h"
#include "message_box.h"
#include "password_dialog.h"
#include "password_field.h"
#include "row_mark_text.h"
#include "secret_text.h"
#include "status_line.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace vyr {
namespace {

// The numbers of the OK and Cancel buttons.
constexpr int kOkId = 1;
constexpr int kCancelId = 2;

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// The keypad's Enter arrives with KeypadModifier set, so that modifier is let through for
// Key_Enter alone. Shift, Ctrl or Alt with either key gives false.
bool isPlainEnter(const QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    return mods == Qt::NoModifier || (key == Qt::Key_Enter && mods == Qt::KeypadModifier);
}

// With no default case a compiler can warn about a kind added later; the return after the switch
// answers for a value outside the enumeration.
AdminChange adminChangeOf(ui::AdminQuestionKind kind)
{
    switch (kind) {
    case ui::AdminQuestionKind::Set:
        return AdminChange::Set;
    case ui::AdminQuestionKind::Change:
        return AdminChange::Change;
    case ui::AdminQuestionKind::Remove:
        return AdminChange::Remove;
    }
    return AdminChange::Set;
}

} // namespace

QtDialogPort::QtDialogPort(int templateId, QWidget* parent)
    : TemplateDialog(templateId, parent), m_modalRunner([](QDialog& dialog) { dialog.exec(); })
{
    if (templateId != kAboutDialogId)
        addStatusLine();
    // The base constructor has built the template's widgets by now, so the wiring finds them.
    connectControls();
}

QtDialogPort::~QtDialogPort()
{
    // The fields still exist here: child widgets are deleted by the QWidget base destructor, which
    // runs after this body.
    for (int id : std::as_const(m_secretIds)) {
        if (auto* field = controlAs<QLineEdit>(id))
            wipePasswordField(field);
    }
}

void QtDialogPort::connectControls()
{
    for (QWidget* widget : templateWidgets()) {
        // The base class stored the id in this property when it built the control. Controls with
        // kNoControlId cannot be addressed by the logic and stay unwired.
        const int id = widget->property("controlId").toInt();
        if (id == kNoControlId)
            continue;
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            connect(button, &QPushButton::clicked, this, [this, id] { buttonClicked(id); });
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            // clicked, unlike toggled, is not emitted by setChecked, so a change the logic makes
            // itself does not come back to it as a command.
            connect(check, &QCheckBox::clicked, this, [this, id] {
                if (m_logic)
                    m_logic->onCommand(id);
            });
        } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
            // Typed text stays text, and only a choice made in the list
            // reaches the logic, as with the platform's drop-down lists.
            guardTypedText(list);
            // activated fires for the user's choices only; currentIndexChanged would also fire
            // when setEntries or select moves the index.
            connect(list, &QComboBox::activated, this, [this, id] {
                if (m_logic)
                    m_logic->onCommand(id);
            });
        } else if (auto* rows = qobject_cast<QTreeWidget*>(widget)) {
            // Report lists draw grid lines and select whole rows.
            rows->setItemDelegate(new GridLineDelegate(rows));
            // Replaces the SelectItems behaviour that createControl gave the list.
            rows->setSelectionBehavior(QAbstractItemView::SelectRows);
            rows->setAllColumnsShowFocus(true);
            // The row number is looked up at the click, because rows inserted or removed since the
            // wiring shift it.
            connect(rows, &QTreeWidget::itemClicked, this, [this, rows, id](QTreeWidgetItem* item, int) {
                if (m_logic)
                    m_logic->onRowClicked(id, rows->indexOfTopLevelItem(item));
            });
        }
    }
}

void QtDialogPort::attachLogic(ui::DialogLogic& logic)
{
    // Stored before attach runs, so that a call the logic makes back into this port during attach
    // already finds it.
    m_logic = &logic;
    logic.attach(*this);
}

void QtDialogPort::initDialog()
{
    // Without a logic nothing is marked as done, so a later call can still initialise. The flag is
    // set before onInitDialog, so a show or a second call from inside it does not start it again.
    if (m_initDone || !m_logic)
        return;
    m_initDone = true;
    m_logic->onInitDialog();
}

void QtDialogPort::detachLogic()
{
    if (m_timer)
        m_timer->stop();
    // The pointer is cleared before onDestroy runs. Actions, ticks and posted work that arrive
    // meanwhile find no logic, and a second detachLogic has nothing left to call.
    if (ui::DialogLogic* logic = std::exchange(m_logic, nullptr))
        logic->onDestroy();
}

void QtDialogPort::setModalRunner(ModalRunner runner)
{
    m_modalRunner = std::move(runner);
}

void QtDialogPort::runModal(QDialog& dialog)
{
    // An empty runner falls back to exec(), since calling an empty std::function throws.
    if (m_modalRunner)
        m_modalRunner(dialog);
    else
        dialog.exec();
}

// ---- the user's actions -------------------------------------------------

void QtDialogPort::buttonClicked(int id)
{
    // OK goes through accept(), which asks the logic first; Cancel closes without asking. The
    // logic never sees either number as a command.
    if (id == kOkId)
        accept();
    else if (id == kCancelId)
        reject();
    else if (m_logic)
        m_logic->onCommand(id);
}

void QtDialogPort::defaultCommand()
{
    for (const ControlTemplate& control : dialogTemplateData().controls) {
        if (control.kind == ControlKind::DefaultPushButton) {
            auto* button = controlAs<QPushButton>(control.id);
            // Enter does nothing when the default button is disabled or hidden; accept() below
            // serves only templates that have no default button. isVisibleTo is used because
            // isVisible would be false for each button of a dialog that is run without being
            // shown.
            if (button && button->isEnabled() && button->isVisibleTo(this))
                buttonClicked(control.id);
            return;
        }
    }
    accept();
}

void QtDialogPort::accept()
{
    // When onOk() returns false the dialog stays open. With no logic attached, OK simply closes
    // it.
    if (!m_logic || m_logic->onOk())
        QDialog::accept();
}

void QtDialogPort::reject()
{
    QDialog::reject();
}

void QtDialogPort::showEvent(QShowEvent* event)
{
    // The logic fills the controls before the base class handles the show. Later shows pass
    // straight through, as initDialog works once.
    initDialog();
    TemplateDialog::showEvent(event);
}

void QtDialogPort::keyPressEvent(QKeyEvent* event)
{
    // Enter is handled before the base class sees it, because QDialog would pick a default button
    // by its own rules. It also comes from multi-line edits, whose plain Enter the base class's
    // event filter sends here.
    if (isPlainEnter(event)) {
        // As in a dialog of the platform: Enter on a focused push button
        // presses it; anywhere else it is the default button.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            if (button->isEnabled())
                button->click();
            // The key is used up even when the focused button is disabled, so it does not fall
            // through to the default button.
            return;
        }
        defaultCommand();
        return;
    }
    TemplateDialog::keyPressEvent(event);
}

QMenu* QtDialogPort::buildContextMenu()
{
    if (!m_logic)
        return nullptr;
    const std::vector<ui::MenuItem> items = m_logic->contextMenu();
    if (items.empty())
        return nullptr;
    auto* menu = new QMenu(this);
    for (const ui::MenuItem& item : items) {
        QAction* action = menu->addAction(fromUtf8(item.text));
        action->setEnabled(item.enabled);
        // Copied for the handler, because items is a local that is gone by the time an action of
        // the returned menu triggers.
        const unsigned command = unsigned(item.command);
        connect(action, &QAction::triggered, this, [this, command] {
            if (m_logic)
                m_logic->onMenuCommand(command);
        });
    }
    return menu;
}

void QtDialogPort::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = buildContextMenu();
    if (!menu) {
        TemplateDialog::contextMenuEvent(event);
        return;
    }
    menu->exec(event->globalPos());
    // The menu is a child of this dialog, so without this each right click would leave one more
    // menu behind until the dialog goes.
    menu->deleteLater();
}

// ---- controls -------------------------------------------------------------

QWidget* QtDialogPort::requireControl(int id) const
{
    // A missing id is logged and not fatal. Callers must expect null, which qobject_cast passes
    // through as null.
    QWidget* widget = control(id);
    if (!widget)
        qWarning("Dialog %d has no control %d", templateId(), id);
    return widget;
}

template <class T> T* QtDialogPort::requireControlAs(int id) const
{
    T* widget = qobject_cast<T*>(requireControl(id));
    // The type warning is given only when the control exists, so a missing id is logged once, by
    // requireControl, and not twice.
    if (!widget && control(id))
        qWarning("Control %d of dialog %d is not a %s", id, templateId(), T::staticMetaObject.className());
    return widget;
}

std::string QtDialogPort::text(int id) const
{
    QWidget* widget = requireControl(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return toUtf8(edit->text());
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
        return toUtf8(box->toPlainText());
    if (auto* list = qobject_cast<QComboBox*>(widget))
        return toUtf8(list->currentText());
    if (auto* label = qobject_cast<QLabel*>(widget))
        return toUtf8(label->text());
    // Push buttons and check boxes both match here, through their common base class.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return toUtf8(button->text());
    if (auto* frame = qobject_cast<QGroupBox*>(widget))
        return toUtf8(frame->title());
    // Reached for a missing control and for kinds without a text of their own, such as a report
    // list.
    return {};
}

void QtDialogPort::setText(int id, const std::string& text)
{
    QWidget* widget = requireControl(id);
    const QString value = fromUtf8(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // The wipe comes before setText, while the field still holds the old secret; afterwards
        // that text would be out of reach.
        if (m_secretIds.contains(id))
            wipePasswordField(edit);
        edit->setText(value);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        box->setPlainText(value);
    } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
        // Changes the text in the edit part and leaves the current index alone. It needs an
        // editable combo box, which is the only sort createControl makes.
        list->setEditText(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        frame->setTitle(value);
    }
}

void QtDialogPort::insertAtCaret(int id, const std::string& text)
{
    if (auto* box = qobject_cast<QPlainTextEdit*>(requireControl(id))) {
        // Turning undo off and on empties its history: the insertion cannot be undone.
        box->setUndoRedoEnabled(false);
        box->insertPlainText(fromUtf8(text));
        box->setUndoRedoEnabled(true);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control(id))) {
        // insert() replaces the selection if there is one, and the result is subject to the
        // field's validator and length limit.
        edit->insert(fromUtf8(text));
    }
}

void QtDialogPort::makeSecret(int id)
{
    if (auto* edit = requireControlAs<QLineEdit>(id)) {
        // A second call for the same id must not add another toggle. The set also tells setText
        // and the destructor which fields to wipe.
        if (!m_secretIds.contains(id)) {
            // Dots, with the field's own show toggle; never copied out.
            makePasswordField(edit);
            m_secretIds.insert(id);
        }
    }
}

void QtDialogPort::setTextLimit(int id, int maxChars)
{
    // A longer text already in the field is cut: with a limit of 8, ten characters keep their
    // first eight.
    if (auto* edit = requireControlAs<QLineEdit>(id))
        edit->setMaxLength(maxChars);
}

SecretBytes QtDialogPort::takeSecret(int id)
{
    auto* edit = requireControlAs<QLineEdit>(id);
    if (!edit)
        return SecretBytes();
    QString typed = edit->text();
    // The qualified name picks the free function; unqualified, this member function would hide it.
    SecretBytes secret = vyr::takeSecret(typed);
    // The field is left empty, so a second call finds no secret unless one has been entered again.
    edit->clear();
    return secret;
}

bool QtDialogPort::isChecked(int id) const
{
    auto* check = requireControlAs<QAbstractButton>(id);
    return check && check->isChecked();
}

void QtDialogPort::setChecked(int id, bool checked)
{
    if (auto* check = requireControlAs<QAbstractButton>(id))
        check->setChecked(checked);
}

void QtDialogPort::setEntries(int id, const std::vector<std::string>& entries)
{
    auto* list = requireControlAs<QComboBox>(id);
    if (!list)
        return;
    QStringList texts;
    texts.reserve(qsizetype(entries.size()));
    for (const std::string& entry : entries)
        texts << fromUtf8(entry);
    // The new entries replace the old ones. The index changes this causes do not reach the logic,
    // which hears only of activated.
    list->clear();
    list->addItems(texts);
    // Filling selects nothing (Qt would select the first entry).
    list->setCurrentIndex(-1);
}

int QtDialogPort::entryCount(int id) const
{
    auto* list = requireControlAs<QComboBox>(id);
    return list ? list->count() : 0;
}

int QtDialogPort::selection(int id) const
{
    auto* list = requireControlAs<QComboBox>(id);
    return list ? list->currentIndex() : -1;
}

void QtDialogPort::select(int id, int position)
{
    // A position outside the list clears the selection: with three entries, 0 to 2 select one,
    // while 3 and -5 both become -1.
    if (auto* list = requireControlAs<QComboBox>(id))
        list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

std::uint32_t QtDialogPort::address(int id) const
{
    auto* edit = requireControlAs<IpAddressEdit>(id);
    // A missing control reads as 0, the same value as the address 0.0.0.0.
    return edit ? edit->address() : 0;
}

bool QtDialogPort::isAddressBlank(int id) const
{
    auto* edit = requireControlAs<IpAddressEdit>(id);
    // A missing control counts as blank, so its 0 from address() is not taken for something
    // entered.
    return !edit || edit->isBlank();
}

void QtDialogPort::setAddress(int id, std::uint32_t hostOrder)
{
    if (auto* edit = requireControlAs<IpAddressEdit>(id))
        edit->setAddress(hostOrder);
}

void QtDialogPort::clearAddress(int id)
{
    if (auto* edit = requireControlAs<IpAddressEdit>(id))
        edit->clearAddress();
}

void QtDialogPort::setColumns(int id, const std::vector<ui::ListColumn>& columns)
{
    auto* rows = requireControlAs<QTreeWidget>(id);
    if (!rows)
        return;
    QStringList titles;
    for (const ui::ListColumn& column : columns)
        titles << fromUtf8(column.title);
    // setHeaderLabels can add columns but not take them away, so the count is set first. Going
    // from five columns to three drops the last two here.
    rows->setColumnCount(int(columns.size()));
    rows->setHeaderLabels(titles);
    rows->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < int(columns.size()); ++column) {
        rows->headerItem()->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
        // The width is used as pixels, without the dialog unit conversion that the controls' own
        // positions get.
        rows->setColumnWidth(column, columns[std::size_t(column)].width);
    }
}

void QtDialogPort::clearRows(int id)
{
    if (auto* rows = requireControlAs<QTreeWidget>(id))
        rows->clear();
}

void QtDialogPort::insertRow(int id, int position, const std::vector<std::string>& cells)
{
    auto* rows = requireControlAs<QTreeWidget>(id);
    if (!rows)
        return;
    auto* row = new QTreeWidgetItem;
    for (int column = 0; column < int(cells.size()); ++column)
        row->setText(column, fromUtf8(cells[std::size_t(column)]));
    // The list takes ownership of the row, but only at an index in range, hence the clamp. With
    // four rows, position 9 becomes 4 and appends, and -1 becomes 0.
    rows->insertTopLevelItem(qBound(0, position, rows->topLevelItemCount()), row);
}

int QtDialogPort::rowCount(int id) const
{
    auto* rows = requireControlAs<QTreeWidget>(id);
    return rows ? rows->topLevelItemCount() : 0;
}

std::string QtDialogPort::cellText(int id, int row, int column) const
{
    auto* rows = requireControlAs<QTreeWidget>(id);
    // topLevelItem gives null for a row out of range, so such a row reads as an empty string, just
    // like an empty cell.
    QTreeWidgetItem* item = rows ? rows->topLevelItem(row) : nullptr;
    return item ? toUtf8(item->text(column)) : std::string();
}

void QtDialogPort::setRowMark(int id, int row, ui::RowMark mark)
{
    auto* rows = requireControlAs<QTreeWidget>(id);
    QTreeWidgetItem* item = rows ? rows->topLevelItem(row) : nullptr;
    if (!item)
        return;
    // A mark other than Locked sets an empty icon, which removes an earlier lock. The tip goes on
    // each column so that it shows anywhere along the row.
    item->setIcon(0, mark == ui::RowMark::Locked ? lockIcon() : QIcon());
    const QString tip = fromUtf8(ui::rowMarkTip(mark));
    for (int column = 0; column < rows->columnCount(); ++column)
        item->setToolTip(column, tip);
}

void QtDialogPort::setEnabled(int id, bool enabled)
{
    if (QWidget* widget = requireControl(id))
        widget->setEnabled(enabled);
}

bool QtDialogPort::isEnabled(int id) const
{
    QWidget* widget = requireControl(id);
    // Also false while the dialog itself is disabled, as a widget's enabled state includes that of
    // its parents.
    return widget && widget->isEnabled();
}

void QtDialogPort::setVisible(int id, bool visible)
{
    if (QWidget* widget = requireControl(id))
        widget->setVisible(visible);
}

void QtDialogPort::setFocus(int id)
{
    QWidget* widget = requireControl(id);
    if (!widget)
        return;
    widget->setFocus(Qt::OtherFocusReason);
    // An edit given the focus by the dialog has its text selected, so what
    // is typed next replaces it.
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->selectAll();
}

// ---- the dialog as a whole ------------------------------------------------

void QtDialogPort::showStatus(const std::string& text)
{
    // The About box has no status line, so a status sent to it is dropped.
    if (StatusLine* line = statusLine())
        line->showStatus(fromUtf8(text));
}

void QtDialogPort::showMessage(const std::string& text, ui::MessageKind kind)
{
    vyr::showMessage(this, fromUtf8(text),
                     kind == ui::MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information);
}

bool QtDialogPort::askYesNo(const std::string& text)
{
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Vyr_Config"), fromUtf8(text),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    runModal(question);
    // Only a click on Yes gives true. Esc, or a runner that returns without a click, counts as No.
    return question.clickedButton() == question.button(QMessageBox::Yes);
}

ui::PasswordAnswer QtDialogPort::askPassword(ui::PasswordQuestion question)
{
    PasswordDialog dialog(fromUtf8(question.terminal), question.keyringAvailable, this);
    if (!question.typed.empty()) {
        // The field shares this text's buffer; the dialog wipes it when it goes.
        dialog.passwordEdit()->setText(secretText(question.typed));
        question.typed.wipe();
    }
    runModal(dialog);
    ui::PasswordAnswer answer;
    // The outcome is read from the dialog, because a runner returns nothing. The password and the
    // two choices are fetched only on acceptance; otherwise the answer keeps its defaults.
    answer.accepted = dialog.result() == QDialog::Accepted;
    if (answer.accepted) {
        answer.password = dialog.takePassword();
        answer.rememberForSession = dialog.rememberForSession();
        answer.rememberOnComputer = dialog.rememberOnComputer();
    }
    return answer;
}

ui::AdminPasswordAnswer QtDialogPort::askAdminPasswords(const ui::AdminPasswordQuestion& question)
{
    AdminPasswordDialog dialog(adminChangeOf(question.kind), fromUtf8(question.terminal), this);
    runModal(dialog);
    ui::AdminPasswordAnswer answer;
    // As in askPassword, the entered values are taken out only when the dialog was accepted, and
    // before it goes out of scope.
    answer.accepted = dialog.result() == QDialog::Accepted;
    if (answer.accepted) {
        answer.current = dialog.takeCurrent();
        answer.next = dialog.takeNext();
        answer.setupCode = dialog.takeSetupCode();
    }
    return answer;
}

// Returns before the work runs, so a logic can post from inside one of its own handlers and have
// the work start when the event loop gets control again.
void QtDialogPort::post(std::function<void()> work)
{
    // Queued to this dialog: Qt drops it if the dialog is deleted first, and
    // the check drops it once the logic is detached.
    QMetaObject::invokeMethod(
        this,
        [this, work = std::move(work)] {
            if (m_logic)
                work();
        },
        Qt::QueuedConnection);
}

void QtDialogPort::startTimer(int intervalMs, std::function<void()> tick)
{
    if (!m_timer)
        m_timer = new QTimer(this);
    m_timer->stop();
    // One timer serves the whole dialog, so a new start replaces the earlier one. Without this
    // disconnect the old tick would go on running beside the new one.
    m_timer->disconnect();
    connect(m_timer, &QTimer::timeout, this, [this, tick = std::move(tick)] {
        if (m_logic)
            tick();
    });
    m_timer->start(intervalMs);
}

void QtDialogPort::stopTimer()
{
    if (m_timer)
        m_timer->stop();
}

int QtDialogPort::runChild(int templateId, ui::DialogLogic& logic)
{
    QtDialogPort child(templateId, this);
    child.setModalRunner(m_modalRunner);
    child.attachLogic(logic);
    // Called here because a runner may never show the child. detachLogic follows the run while the
    // child still exists, so the logic can still reach the controls in onDestroy.
    child.initDialog();
    runModal(child);
    child.detachLogic();
    // Qt's Accepted (1) stays 1 and its Rejected (0) becomes 2, the number of the Cancel button.
    // Other results pass unchanged: a child closed with 5 returns 5.
    return child.result() == QDialog::Accepted ? 1 : child.result() == QDialog::Rejected ? 2 : child.result();
}

void QtDialogPort::close(int result)
{
    // The reverse of the mapping in runChild. The base class's accept is called directly, so
    // onOk() is not asked and a logic may close the dialog from inside it.
    if (result == 1)
        QDialog::accept();
    else if (result == 2)
        QDialog::reject();
    else
        done(result);
}

} // namespace vyr

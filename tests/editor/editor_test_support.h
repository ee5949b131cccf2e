// Shared pieces of the editor's widget tests: a message catcher in place of
// message boxes, opening, typing and pressing, and what a control shows (the
// full record: full_record.h).
#pragma once

#include "config_dev_dlg.h"
#include "full_record.h"
#include "message_box.h"

#include <QList>
#include <QString>

#include <memory>

class QComboBox;
class QLineEdit;

namespace editor_test {

struct CaughtMessage {
    QWidget* owner;
    QString text;
    QMessageBox::Icon icon;
};

// While alive, every message box goes into `messages` instead of the screen.
class MessageCatcher {
public:
    MessageCatcher();
    ~MessageCatcher();
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;

    QList<CaughtMessage> messages;

private:
    vyr::MessageSink m_previous;
};

// The record of terminal 12 with every field set (fullRecord()), kept for the
// whole run: an editor keeps a pointer to its record.
const DevInfo& terminal12();

// An editor opened on `record` (or offline when null) and initialised, not shown.
std::unique_ptr<CConfigDevDlg> openedOn(const DevInfo* record);

QLineEdit* edit(const CConfigDevDlg& dlg, int id);

// A click on the button with that number.
void press(CConfigDevDlg& dlg, int id);

// Typing: the text goes into the control only; a handler's pull takes it up.
void type(CConfigDevDlg& dlg, int id, const QString& text);

// A dotted quad as the address controls hold it.
quint32 address(const char* dotted);

// What the control with that number shows, as one text:
//   choice list  "<index>:<current text> [<entries>]" (entries only up to 4)
//   edit, label  its text
//   check box    "on" or "off"
//   address      the dotted quad, or "" when blank
QString shown(const CConfigDevDlg& dlg, int id);

// The user picks entry `index` of `list` (the list's own activation signal,
// as a click on the entry gives it).
void userChooses(QComboBox* list, int index);

} // namespace editor_test

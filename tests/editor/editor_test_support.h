// Shared pieces of the editor's widget tests: a message catcher in place of
// message boxes and what a control shows (the full record: full_record.h).
#pragma once

#include "config_dev_dlg.h"
#include "full_record.h"
#include "message_box.h"

#include <QList>
#include <QString>

class QComboBox;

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

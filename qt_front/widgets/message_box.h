// Every message box of the program goes through showMessage: captioned with the
// program's name, owned by the current window, one OK button. Tests install a
// sink and then no box is shown.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace vyr {

using MessageSink = std::function<void(QWidget* owner, const QString& text, QMessageBox::Icon icon)>;

// Shows the box modally, or hands the message to the installed sink.
void showMessage(QWidget* owner, const QString& text, QMessageBox::Icon icon = QMessageBox::Information);

// Installs `sink` (an empty one restores the real boxes); returns the previous sink.
MessageSink setMessageSink(MessageSink sink);

} // namespace vyr

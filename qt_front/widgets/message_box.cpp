/*
 * Sends each message either to one process-wide sink or to a modal box that blocks until closed.
 */
#include "message_box.h"

#include <utility>

namespace vyr {
namespace {

MessageSink& currentSink()
{
    static MessageSink sink;
    return sink;
}

} // namespace

void showMessage(QWidget* owner, const QString& text, QMessageBox::Icon icon)
{
    // An empty std::function tests false, which selects the real box.
    if (const MessageSink& sink = currentSink()) {
        sink(owner, text, icon);
        return;
    }
    QMessageBox box(icon, QStringLiteral("Vyr_Config"), text, QMessageBox::Ok, owner);
    box.exec();
}

MessageSink setMessageSink(MessageSink sink)
{
    return std::exchange(currentSink(), std::move(sink));
}

} // namespace vyr

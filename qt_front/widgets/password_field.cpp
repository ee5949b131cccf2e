/*
 * Turns a plain QLineEdit into one that hides its text, with a checkable action inside the field
 * that flips the echo mode. The action's checked state leads: its toggled signal sets the echo
 * mode and, through showState, the icon and wording. The action is a child of the field and goes
 * with it.
 */
#include "password_field.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vyr {
namespace {

// An eye, open while the password shows and struck through while it is hidden;
// drawn here so that no icon theme is needed.
QIcon eyeIcon(bool struck)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 1.4));
    QPainterPath lid;
    lid.moveTo(1.5, 8);
    lid.quadTo(8, 1.5, 14.5, 8);
    lid.quadTo(8, 14.5, 1.5, 8);
    painter.drawPath(lid);
    painter.setBrush(QColor(60, 60, 60));
    painter.drawEllipse(QPointF(8, 8), 2.2, 2.2);
    if (struck)
        painter.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
    // The painter has to let go of the pixmap before the icon takes a copy of it.
    painter.end();
    return QIcon(pixmap);
}

void showState(QAction* toggle, bool shown)
{
    toggle->setIcon(eyeIcon(!shown));
    toggle->setText(shown ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
    toggle->setToolTip(toggle->text() + QStringLiteral(" (Alt+F8)"));
}

} // namespace

QAction* makePasswordField(QLineEdit* field)
{
    field->setEchoMode(QLineEdit::Password);
    auto* toggle = new QAction(field);
    toggle->setObjectName(QStringLiteral("showPassword"));
    toggle->setCheckable(true);
    toggle->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F8));
    toggle->setShortcutContext(Qt::WidgetShortcut);
    // A new action emits no toggled signal, so the hidden state is shown by hand once.
    showState(toggle, false);
    QObject::connect(toggle, &QAction::toggled, field, [field, toggle](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        showState(toggle, shown);
    });
    field->addAction(toggle, QLineEdit::TrailingPosition);
    return toggle;
}

} // namespace vyr

#include "status_line.h"

#include <QAccessible>

namespace vyr {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("statusLine"));
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setAccessibleName(QString::fromUtf8(kAccessibleName));
}

void StatusLine::showStatus(const QString& text)
{
    setText(text);
    setToolTip(text);
    setAccessibleDescription(text);
#if QT_CONFIG(accessibility)
    // Announced as a change of the line's text, as a status bar's would be.
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
#endif
}

} // namespace vyr

#include "ip_address_edit.h"

#include "value_forms.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

namespace vyr {
namespace {

// Up to three digits with a value of at most 255; nothing else can be typed.
class OctetValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        if (input.size() > 3)
            return Invalid;
        for (QChar c : input) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        }
        if (!input.isEmpty() && input.toInt() > 255)
            return Invalid;
        return Acceptable;
    }
};

} // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    layout->setContentsMargins(frame + 1, frame, frame + 1, frame);
    layout->setSpacing(0);
    auto* validator = new OctetValidator(this);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(validator);
        field->setMaxLength(3);
        // Tab enters the control at its first field and leaves it as a whole
        // (Shift+Tab too, see the key filter); the other fields are reached by
        // typing (three digits or a dot move on), the arrow keys and the mouse.
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (text.size() == 3 && i < 3)
                focusField(i + 1, true);
            emit edited();
        });
        layout->addWidget(field, 1);
        m_fields[i] = field;
    }
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_fields[0]);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

quint32 IpAddressEdit::address() const
{
    quint32 value = 0;
    for (QLineEdit* field : m_fields)
        value = (value << 8) | static_cast<quint32>(field->text().toUInt() & 0xFF);
    return value;
}

void IpAddressEdit::setAddress(quint32 hostOrder)
{
    for (int i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number((hostOrder >> (24 - 8 * i)) & 0xFF));
}

void IpAddressEdit::clearAddress()
{
    for (QLineEdit* field : m_fields)
        field->clear();
}

bool IpAddressEdit::isBlank() const
{
    for (QLineEdit* field : m_fields) {
        if (!field->text().isEmpty())
            return false;
    }
    return true;
}

QLineEdit* IpAddressEdit::field(int index) const
{
    return m_fields.at(static_cast<std::size_t>(index));
}

QSize IpAddressEdit::sizeHint() const
{
    const int digits = fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255"));
    return QSize(digits + 24, QWidget::sizeHint().height());
}

int IpAddressEdit::indexOf(QObject* fieldObject) const
{
    for (int i = 0; i < 4; ++i) {
        if (m_fields[i] == fieldObject)
            return i;
    }
    return -1;
}

void IpAddressEdit::focusField(int index, bool selectAll)
{
    QLineEdit* field = m_fields[index];
    field->setFocus(Qt::OtherFocusReason);
    if (selectAll)
        field->selectAll();
}

void IpAddressEdit::pasteAddress(const QString& text)
{
    const std::optional<std::uint32_t> value = parseDottedQuad(text.toStdString());
    if (!value)
        return;
    setAddress(*value);
    focusField(3, false);
    m_fields[3]->end(false);
    emit edited();
}

void IpAddressEdit::showFieldMenu(QLineEdit* field, const QPoint& globalPos)
{
    // The field's own menu, with its Paste taking a whole address as Ctrl+V does.
    QMenu* menu = field->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) {
            action->disconnect();
            connect(action, &QAction::triggered, this,
                    [this] { pasteAddress(QApplication::clipboard()->text(QClipboard::Clipboard)); });
        }
    }
    menu->popup(globalPos);
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    const int index = indexOf(watched);
    if (index < 0)
        return QWidget::eventFilter(watched, event);
    QLineEdit* field = m_fields[index];

    if (event->type() == QEvent::ContextMenu) {
        showFieldMenu(field, static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
        // The selection paste of X11 desktops takes an address or nothing too.
        if (QApplication::clipboard()->supportsSelection())
            pasteAddress(QApplication::clipboard()->text(QClipboard::Selection));
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);

    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Paste)) {
        pasteAddress(QApplication::clipboard()->text(QClipboard::Clipboard));
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
        // A dot ends a field that holds text. Right after three digits moved
        // the focus on, the next field's text is selected: the dot typed then
        // belongs to the field just finished and is swallowed.
        if (index < 3 && !field->text().isEmpty() && !field->hasSelectedText())
            focusField(index + 1, true);
        return true;
    case Qt::Key_Backtab:
        // From the later fields the focus chain would stop at the first field
        // of this same control; go where Shift+Tab from the first field goes.
        if (index > 0) {
            m_fields[0]->setFocus(Qt::BacktabFocusReason);
            focusPreviousChild();
            return true;
        }
        break;
    case Qt::Key_Backspace:
        if (index > 0 && field->cursorPosition() == 0 && !field->hasSelectedText()) {
            focusField(index - 1, false);
            m_fields[index - 1]->end(false);
            return true;
        }
        break;
    case Qt::Key_Left:
        if (index > 0 && field->cursorPosition() == 0) {
            focusField(index - 1, false);
            m_fields[index - 1]->end(false);
            return true;
        }
        break;
    case Qt::Key_Right:
        if (index < 3 && field->cursorPosition() == field->text().size()) {
            focusField(index + 1, false);
            m_fields[index + 1]->home(false);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void IpAddressEdit::paintEvent(QPaintEvent*)
{
    // One line-edit panel behind the four frameless fields and their dots.
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

} // namespace vyr

/*
 * Lets the user enter an IPv4 address in four line edits with dot labels between them, drawn as
 * one box. A key press reaches the event filter first, which turns dots, Backspace and arrows at a
 * field's edge into focus moves. Other keys go on to the field, where the validator checks the new
 * text and the edit handler moves on after three digits. The address goes in and out as a
 * host-order integer with the first field in the highest byte.
 */
#include "ip_address_edit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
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
    // Empty text is acceptable so that a field can be emptied. With "25" in the field a further 6
    // is refused, since 256 is over 255, while leading zeros as in "007" pass.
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
    // The margins keep the fields clear of the frame that paintEvent draws around them.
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
        // Tab enters the control at its first field and leaves it as a whole;
        // the other fields are reached by typing (three digits or a dot move
        // on), the arrow keys and the mouse.
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        field->installEventFilter(this);
        // textEdited comes from the user's edits and not from setText, so setAddress neither moves
        // the focus nor emits edited().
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

// The shifts are 24, 16, 8 and 0 for fields 0 to 3. An address of 0 shows four zeros, not a blank
// control.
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

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    const int index = indexOf(watched);
    if (index < 0 || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* field = m_fields[index];
    switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
        // A dot ends the field, as in any address entry.
        if (index < 3 && !field->text().isEmpty())
            focusField(index + 1, true);
        // The key is swallowed even when the focus stays. After "192" has moved on to an empty
        // field, a dot typed out of habit does nothing there instead of skipping that field.
        return true;
    case Qt::Key_Backspace:
        // Crossing back deletes nothing: the caret lands at the end of the field before, and the
        // next Backspace removes a digit there. A selection must be ruled out, because the caret
        // can stand at 0 with text selected that this key should delete.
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
        // The mirror of Left: only at the end of the text does the caret cross, to the start of
        // the next field, with nothing selected.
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
    // Added after initFrom, which overwrites the state.
    option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

} // namespace vyr

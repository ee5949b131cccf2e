/*
 * Builds a fixed-size dialog from a template: the constructor makes one widget for each control,
 * indexes those that have an id, chains the tab order and then calls layoutControls. Template
 * positions are in dialog units, which are turned into pixels in that separate step, so it can run
 * again when the font changes or the status line is added. m_widgets keeps the template's order,
 * and the layout pairs the two lists by index. Key presses in digits-only and multi-line edits
 * pass through eventFilter before the edit sees them.
 */
#include "template_dialog.h"

#include "ip_address_edit.h"
#include "program_icon.h"
#include "status_line.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QValidator>

namespace vyr {
namespace {

// An edit that takes digits only. A number the program itself shows there may
// carry a minus sign (the port shows its 16 bits as a signed number, 40000 as
// -25536); the sign stays valid so the field still edits, but no other
// character ever joins the digits, and typing a sign is refused (see the key
// filter).
class DigitsOnlyValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Checks the characters after an optional leading minus. "-25536" is accepted and "1-2" is
    // refused; an empty field and a lone minus pass, as the loop finds nothing to refuse.
    State validate(QString& input, int&) const override
    {
        const qsizetype start = input.startsWith(QLatin1Char('-')) ? 1 : 0;
        for (qsizetype i = start; i < input.size(); ++i) {
            if (input[i] < QLatin1Char('0') || input[i] > QLatin1Char('9'))
                return Invalid;
        }
        return Acceptable;
    }
};

} // namespace

TemplateDialog::TemplateDialog(int templateId, QWidget* parent)
    : QDialog(parent), m_template(vyr::dialogTemplate(templateId))
{
    setWindowTitle(QString::fromUtf8(m_template.caption));
    // Set before the controls are made, so they inherit it. The font change event this raises lays
    // nothing out, because changeEvent skips the layout while m_widgets is empty.
    setFont(QFont(QString::fromUtf8(m_template.fontFace), m_template.fontPoints));

    QWidget* previousFocusable = nullptr;
    for (const ControlTemplate& control : m_template.controls) {
        QWidget* widget = createControl(control);
        widget->setProperty("controlId", control.id);
        m_widgets.append(widget);
        // Controls without an id share one placeholder number and would overwrite each other in
        // the index, so they are kept only in m_widgets.
        if (control.id != kNoControlId)
            m_byId.insert(control.id, widget);
        // Tab follows the template's order. Widgets that take no Tab focus, such as labels and
        // frames, are stepped over, and the chain joins the controls on either side.
        if (widget->focusPolicy() & Qt::TabFocus) {
            if (previousFocusable)
                QWidget::setTabOrder(previousFocusable, widget);
            previousFocusable = widget;
        }
    }
    // Frames lie beneath the controls they frame.
    for (QWidget* widget : std::as_const(m_widgets)) {
        if (qobject_cast<QGroupBox*>(widget))
            widget->lower();
    }
    layoutControls();
}

QWidget* TemplateDialog::control(int id) const
{
    return m_byId.value(id, nullptr);
}

QWidget* TemplateDialog::createControl(const ControlTemplate& control)
{
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: {
        auto* button = new QPushButton(text, this);
        const bool isDefault = control.kind == ControlKind::DefaultPushButton;
        // Push buttons in a QDialog are auto-default from the start, which would let the default
        // move with the focus. Only the template's default button keeps it.
        button->setAutoDefault(isDefault);
        button->setDefault(isDefault);
        return button;
    }
    case ControlKind::GroupBox: {
        auto* frame = new QGroupBox(text, this);
        frame->setFocusPolicy(Qt::NoFocus);
        return frame;
    }
    case ControlKind::Label: {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        label->setText(text);
        return label;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, this);
        edit->setReadOnly(control.style & style::ReadOnly);
        if (control.style & style::DigitsOnly) {
            // The validator covers the whole content, pasted text included. The property marks the
            // edit for eventFilter, which also refuses a typed minus that the validator would let
            // through.
            edit->setValidator(new DigitsOnlyValidator(edit));
            edit->setProperty("digitsOnly", true);
            edit->installEventFilter(this);
        }
        return edit;
    }
    case ControlKind::MultiLineEdit: {
        auto* edit = new QPlainTextEdit(text, this);
        edit->setReadOnly(control.style & style::ReadOnly);
        edit->setTabChangesFocus(true);
        edit->setLineWrapMode((control.style & style::AutoHScroll) ? QPlainTextEdit::NoWrap
                                                                   : QPlainTextEdit::WidgetWidth);
        edit->setVerticalScrollBarPolicy((control.style & style::VerticalScroll) ? Qt::ScrollBarAlwaysOn
                                                                                 : Qt::ScrollBarAsNeeded);
        // The filter passes plain Enter to the dialog, where the edit alone would take it as a
        // line break.
        edit->installEventFilter(this);
        return edit;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, this);
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(this);
        combo->setEditable(true);
        // Typed text is not added to the list: only the program fills it.
        combo->setInsertPolicy(QComboBox::NoInsert);
        return combo;
    }
    case ControlKind::IpAddress:
        return new IpAddressEdit(this);
    case ControlKind::ListView: {
        auto* list = new QTreeWidget(this);
        list->setColumnCount(0);
        list->setRootIsDecorated(false);
        list->setUniformRowHeights(true);
        list->setItemsExpandable(false);
        list->setSelectionMode((control.style & style::SingleSelection)
                                   ? QAbstractItemView::SingleSelection
                                   : QAbstractItemView::ExtendedSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectItems);
        list->header()->setSectionsMovable(false);
        list->header()->setStretchLastSection(false);
        return list;
    }
    case ControlKind::Icon: {
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    }
    // Stands in for a kind the switch does not handle. An empty widget keeps m_widgets in step
    // with the template's controls, which layoutControls needs.
    return new QWidget(this);
}

namespace {
// The status line's margin from the left and right edges and its height, in
// dialog units; it sits just below the template's area.
constexpr int kStatusMargin = 7;
constexpr int kStatusHeight = 11;
constexpr int kStatusGap = 2;
} // namespace

StatusLine* TemplateDialog::addStatusLine()
{
    if (!m_statusLine) {
        // The line stays out of m_widgets, since it has no template entry to be paired with. A
        // second call returns the same line.
        m_statusLine = new StatusLine(this);
        layoutControls();
    }
    return m_statusLine;
}

void TemplateDialog::layoutControls()
{
    const DialogUnits units = dialogUnits();
    // With a status line the dialog grows by 11 + 2 * 2 = 15 units, which leaves a gap of 2 above
    // the line and 2 below it.
    const int extra = m_statusLine ? kStatusHeight + 2 * kStatusGap : 0;
    setFixedSize(units.toPixelsX(m_template.cx), units.toPixelsY(m_template.cy + extra));
    if (m_statusLine) {
        m_statusLine->setGeometry(units.toPixels(kStatusMargin, m_template.cy + kStatusGap,
                                                 m_template.cx - 2 * kStatusMargin, kStatusHeight));
    }
    for (qsizetype i = 0; i < m_widgets.size(); ++i) {
        // The same index serves both lists, so a widget must never be added to or removed from
        // m_widgets without its template entry.
        const ControlTemplate& control = m_template.controls[static_cast<std::size_t>(i)];
        QWidget* widget = m_widgets[i];
        QRect rect = units.toPixels(control.x, control.y, control.cx, control.cy);
        if (control.kind == ControlKind::ComboBox) {
            // A combo box's template height includes its drop-down list; the
            // box itself is as tall as its edit field.
            rect.setHeight(widget->sizeHint().height());
        } else if (control.kind == ControlKind::Icon) {
            // The picture is square and fits the shorter side: an area of 32 by 40 pixels gets a
            // 32 pixel icon. The cast below holds because createControl makes a QLabel for this
            // kind.
            const int side = qMin(rect.width(), rect.height());
            static_cast<QLabel*>(widget)->setPixmap(programIcon().pixmap(side, side));
        }
        widget->setGeometry(rect);
    }
}

void TemplateDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange && !m_widgets.isEmpty())
        layoutControls();
    QDialog::changeEvent(event);
}

bool TemplateDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->property("digitsOnly").toBool()) {
        // Only digits are typed into a digits-only edit, whatever it shows.
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        // Ctrl, Alt and Meta combinations pass, so Ctrl+V still reaches the edit and its
        // validator. Arrow keys have no text and Backspace no printable one, so they pass as well.
        const bool shortcut = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (!shortcut && !typed.isEmpty() && typed[0].isPrint() &&
            (typed[0] < QLatin1Char('0') || typed[0] > QLatin1Char('9')))
            return true;
    }
    if (event->type() == QEvent::KeyPress && qobject_cast<QPlainTextEdit*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        if (enter && plain) {
            // The dialog gets an Enter of its own to act on, and returning true keeps the original
            // from the edit. Shift+Enter is not plain and goes on to the edit.
            QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
            QCoreApplication::sendEvent(this, &forwarded);
            return true;
        }
        // Ctrl+Enter is how a line break gets into such an edit.
        auto* edit = static_cast<QPlainTextEdit*>(watched);
        // A read-only edit is left out because insertPlainText would change its text all the same.
        if (enter && key->modifiers() == Qt::ControlModifier && !edit->isReadOnly()) {
            edit->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vyr

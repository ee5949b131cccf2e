#include "choice_list_guard.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

namespace vyr {
namespace {

class TypedTextGuard : public QObject {
public:
    explicit TypedTextGuard(QComboBox* list) : QObject(list), m_list(list) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_list || m_forwarding)
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::FocusOut) {
            // The box hands its focus-out to its edit field, which reports the
            // edit finished; the box would then choose the entry the text
            // matches. The field's reports are held back for this one event.
            QLineEdit* edit = m_list->lineEdit();
            m_forwarding = true;
            {
                const QSignalBlocker quiet(edit);
                QCoreApplication::sendEvent(m_list, event);
            }
            m_forwarding = false;
            edit->home(false);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (enter && !m_list->view()->isVisible()) {
                // Not the box's: its edit field would match the text to an
                // entry. The dialog gets Enter as from any other field.
                QWidget* parent = m_list->parentWidget();
                if (parent) {
                    QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
                    QCoreApplication::sendEvent(parent, &forwarded);
                }
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QComboBox* m_list;
    bool m_forwarding = false;
};

void fitPopupToEntries(QComboBox* list)
{
    int widest = 0;
    const QFontMetrics metrics = list->view()->fontMetrics();
    for (int i = 0; i < list->count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(list->itemText(i)));
    // Room for the view's frame, the item margins and a scroll bar.
    list->view()->setMinimumWidth(widest + 4 * list->view()->frameWidth() + 24);
}

} // namespace

void guardTypedText(QComboBox* list)
{
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setCompleter(nullptr);
    list->installEventFilter(new TypedTextGuard(list));

    QLineEdit* edit = list->lineEdit();
    QObject::connect(edit, &QLineEdit::textEdited, list, [list, edit](const QString& typed) {
        if (list->currentIndex() < 0 || list->itemText(list->currentIndex()) == typed)
            return;
        const int cursor = edit->cursorPosition();
        list->setCurrentIndex(-1);
        list->setEditText(typed);
        edit->setCursorPosition(cursor);
    });
    QObject::connect(list, &QComboBox::currentIndexChanged, edit, [list, edit] {
        if (!list->hasFocus())
            edit->home(false);
    });
    QObject::connect(list, &QComboBox::currentTextChanged, list,
                     [list](const QString& text) { list->setToolTip(text); });
    QAbstractItemModel* model = list->model();
    const auto fit = [list] { fitPopupToEntries(list); };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, list, fit);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, list, fit);
    QObject::connect(model, &QAbstractItemModel::modelReset, list, fit);
    QObject::connect(model, &QAbstractItemModel::dataChanged, list, fit);
}

} // namespace vyr

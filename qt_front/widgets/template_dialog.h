// A dialog built from one of the program's dialog templates (res/): every
// control at its place in dialog units of the dialog's font, findable by its
// number, in the template's keyboard order.
#pragma once

#include "dialog_templates.h"
#include "dialog_units.h"

#include <QDialog>
#include <QHash>
#include <QList>

namespace vyr {

class StatusLine;

class TemplateDialog : public QDialog {
    Q_OBJECT
public:
    explicit TemplateDialog(int templateId, QWidget* parent = nullptr);

    int templateId() const { return m_template.id; }
    const DialogTemplate& dialogTemplateData() const { return m_template; }

    // The control with that number, or nullptr.
    QWidget* control(int id) const;

    template <class T> T* controlAs(int id) const { return qobject_cast<T*>(control(id)); }

    // Every widget made from the template, numbered or not, in template order.
    const QList<QWidget*>& templateWidgets() const { return m_widgets; }

    // Adds the status line below the template's controls (once; later calls
    // return the same line). The window grows by the line's height; no
    // control of the template moves.
    StatusLine* addStatusLine();
    StatusLine* statusLine() const { return m_statusLine; }

    // The dialog units of the dialog's current font.
    DialogUnits dialogUnits() const { return DialogUnits(font()); }

protected:
    // A change of the dialog's font lays the controls out again in its units.
    void changeEvent(QEvent* event) override;
    // Enter in a multi-line edit goes to the dialog, as in a dialog of the
    // original platform (its multi-line edits take no line break from Enter);
    // Ctrl+Enter breaks the line.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* createControl(const ControlTemplate& control);
    void layoutControls();

    const DialogTemplate& m_template;
    QList<QWidget*> m_widgets;
    QHash<int, QWidget*> m_byId;
    StatusLine* m_statusLine = nullptr;
};

} // namespace vyr

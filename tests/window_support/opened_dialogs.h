// What a modal runner was handed: the template dialogs the windows open run a
// logic each; these find the editor's (and the About box) among them.
#pragma once

#include "dialog_templates.h"
#include "editor_logic.h"
#include "qt_dialog_port.h"

#include <QDialog>

// The dialog as a template dialog of `templateId`, or null.
inline vyr::QtDialogPort* templateDialogOf(QDialog& dialog, int templateId)
{
    auto* port = qobject_cast<vyr::QtDialogPort*>(&dialog);
    return port && port->templateId() == templateId ? port : nullptr;
}

// The editor's logic, when the dialog is the editor.
inline vyr::ui::EditorLogic* editorLogicOf(QDialog& dialog)
{
    vyr::QtDialogPort* port = templateDialogOf(dialog, vyr::kConfigDialogId);
    return port ? dynamic_cast<vyr::ui::EditorLogic*>(port->logic()) : nullptr;
}

// A password edit that keeps the secret hidden and still edits like any text:
// dots on screen, the caret, End, Backspace and typing working on the value as
// it is, and a small "show" toggle at the field's trailing edge (inside the
// field, so no control around it moves). Alt+F8 in the field works the toggle
// from the keyboard.
#pragma once

class QAction;
class QLineEdit;

namespace vyr {

// Makes `field` a password field with its show toggle; returns the toggle.
QAction* makePasswordField(QLineEdit* field);

} // namespace vyr

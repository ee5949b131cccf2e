// The question a locked terminal's opening starts with: its password, masked,
// and whether to keep it for the session or on this computer (the latter only
// where the desktop has a keyring).
#pragma once

#include "secret_text.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace vyr {

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    // `terminal`: how the terminal is named to the user (its number and address).
    PasswordDialog(const QString& terminal, bool keyringAvailable, QWidget* parent = nullptr);
    ~PasswordDialog() override;

    // The password typed (UTF-8); the field is zeroed and emptied.
    SecretBytes takePassword();
    bool rememberForSession() const;
    bool rememberOnComputer() const;

    QLineEdit* passwordEdit() const { return m_password; }

private:
    QLineEdit* m_password = nullptr;
    QCheckBox* m_session = nullptr;
    QCheckBox* m_computer = nullptr; // none without a keyring
    QPushButton* m_ok = nullptr;
};

// Empties a password field, zeroing what it held.
void wipePasswordField(QLineEdit* field);

} // namespace vyr

// Setting, changing or removing a terminal's own password: the current
// password where there is one, the new one twice where there is one.
#pragma once

#include "secret_text.h"
#include "terminal_passwords.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vyr {

class AdminPasswordDialog : public QDialog {
    Q_OBJECT
public:
    AdminPasswordDialog(AdminChange change, const QString& terminal, QWidget* parent = nullptr);
    ~AdminPasswordDialog() override;

    AdminChange change() const { return m_change; }
    // The passwords typed (UTF-8); the fields are zeroed and emptied.
    SecretBytes takeCurrent();
    SecretBytes takeNext();
    // The setup code typed for a first password (empty when none was typed).
    SecretBytes takeSetupCode();

    // The fields, null where the change has none.
    QLineEdit* currentEdit() const { return m_current; }
    QLineEdit* nextEdit() const { return m_next; }
    QLineEdit* repeatEdit() const { return m_repeat; }
    QLineEdit* setupCodeEdit() const { return m_setupCode; }

public slots:
    // OK: the two new passwords must be the same; otherwise the dialog stays.
    void accept() override;

private:
    QLineEdit* addPasswordField(const QString& label, const QString& name);
    void updateOk();

    AdminChange m_change;
    QLineEdit* m_current = nullptr;
    QLineEdit* m_next = nullptr;
    QLineEdit* m_repeat = nullptr;
    QLineEdit* m_setupCode = nullptr; // Set only: the label printed on the unit
    QPushButton* m_ok = nullptr;
};

} // namespace vyr

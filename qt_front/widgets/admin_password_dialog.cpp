/*
 * Builds one dialog for the three password changes, with just the fields each change needs, and
 * hands out what was typed as SecretBytes. The constructor leaves the pointers of absent fields
 * null, and the other methods tell from those pointers what to check, wipe or take. Editing a
 * field runs updateOk, and OK runs accept. The take methods belong after acceptance, since each
 * empties its field and so disables OK again.
 */
#include "admin_password_dialog.h"

#include "message_box.h"
#include "password_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vyr {

namespace {

QString heading(AdminChange change, const QString& terminal)
{
    switch (change) {
    case AdminChange::Set:
        return QStringLiteral("Lock %1 with a password.").arg(terminal);
    case AdminChange::Change:
        return QStringLiteral("Change the password of %1.").arg(terminal);
    case AdminChange::Remove:
        return QStringLiteral("Remove the password of %1: anyone on its network can change it then.")
            .arg(terminal);
    }
    return QString();
}

// A field the change does not have gives an empty SecretBytes, so the take methods need no check
// of their own. Taking works once: a second call finds the field cleared.
SecretBytes takeField(QLineEdit* field)
{
    if (!field)
        return SecretBytes();
    QString text = field->text();
    SecretBytes secret = takeSecret(text);
    field->clear();
    return secret;
}

} // namespace

AdminPasswordDialog::AdminPasswordDialog(AdminChange change, const QString& terminal, QWidget* parent)
    : QDialog(parent), m_change(change)
{
    setWindowTitle(QStringLiteral("Vyr_Config"));
    auto* form = new QFormLayout(this);
    auto* title = new QLabel(heading(change, terminal), this);
    title->setWordWrap(true);
    form->addRow(title);
    if (change != AdminChange::Set)
        m_current = addPasswordField(QStringLiteral("Current password:"), QStringLiteral("current"));
    if (change == AdminChange::Set) {
        // The first password travels in a session opened with the code on the
        // unit's label, so a host in between learns nothing. It may be left
        // empty for a terminal that has none (the program then asks before
        // sending under the open key).
        auto* hint = new QLabel(QStringLiteral("Setup code: the code printed on the terminal's label."), this);
        hint->setWordWrap(true);
        form->addRow(hint);
        m_setupCode = addPasswordField(QStringLiteral("Setup code:"), QStringLiteral("setupCode"));
    }
    if (change != AdminChange::Remove) {
        m_next = addPasswordField(QStringLiteral("New password:"), QStringLiteral("next"));
        m_repeat = addPasswordField(QStringLiteral("New password again:"), QStringLiteral("repeat"));
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &AdminPasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    updateOk();
}

AdminPasswordDialog::~AdminPasswordDialog()
{
    // The fields are child widgets, deleted by the base class destructor after this body, so they
    // can still be wiped here. That covers a cancelled dialog too.
    for (QLineEdit* field : {m_current, m_next, m_repeat, m_setupCode})
        if (field)
            wipePasswordField(field);
}

QLineEdit* AdminPasswordDialog::addPasswordField(const QString& label, const QString& name)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    static_cast<QFormLayout*>(layout())->addRow(label, field);
    connect(field, &QLineEdit::textChanged, this, &AdminPasswordDialog::updateOk);
    // The members are assigned only after this returns, so all three are null just for the first
    // field built: the current password for Change and Remove, the setup code for Set.
    if (!m_current && !m_next && !m_setupCode)
        field->setFocus(Qt::OtherFocusReason);
    return field;
}

void AdminPasswordDialog::updateOk()
{
    bool complete = true;
    // The setup code is left out because it may stay empty. Remove has only the current password,
    // so that alone enables OK.
    for (QLineEdit* field : {m_current, m_next, m_repeat})
        if (field && field->text().isEmpty())
            complete = false;
    if (m_ok)
        m_ok->setEnabled(complete);
}

void AdminPasswordDialog::accept()
{
    if (m_ok && !m_ok->isEnabled())
        return;
    // m_next and m_repeat are created together, so testing one covers both. Wiping them disables
    // OK through updateOk until both are typed again; the current password or setup code stays.
    if (m_next && m_next->text() != m_repeat->text()) {
        showMessage(this, QStringLiteral("The two new passwords differ. Type the new password twice."),
                    QMessageBox::Warning);
        wipePasswordField(m_next);
        wipePasswordField(m_repeat);
        m_next->setFocus(Qt::OtherFocusReason);
        return;
    }
    QDialog::accept();
}

SecretBytes AdminPasswordDialog::takeCurrent()
{
    return takeField(m_current);
}

SecretBytes AdminPasswordDialog::takeSetupCode()
{
    return takeField(m_setupCode);
}

SecretBytes AdminPasswordDialog::takeNext()
{
    // The repeat holds the same password, so it must not outlive the taking.
    if (m_repeat)
        wipePasswordField(m_repeat);
    return takeField(m_next);
}

} // namespace vyr

/*
 * Asks for a password and how long to keep it, and provides the wiping of password fields. OK
 * follows the text through textChanged, so taking or wiping the password also disables it. The two
 * check boxes are independent, and both may be ticked.
 */
#include "password_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vyr {

void wipePasswordField(QLineEdit* field)
{
    // The text handed out shares the field's buffer: zeroing it zeroes the field's.
    QString text = field->text();
    // Zeroing comes before clear(), which drops the characters without overwriting them. The field
    // must not be null.
    wipeText(text);
    field->clear();
}

PasswordDialog::PasswordDialog(const QString& terminal, bool keyringAvailable, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Vyr_Config"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("%1 is locked. Its password:").arg(terminal), this);
    layout->addWidget(label);

    // Dots from the first key on: an edit that shows the text while typing
    // would show the password to whoever stands beside the technician.
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    label->setBuddy(m_password);
    layout->addWidget(m_password);

    m_session = new QCheckBox(QStringLiteral("Remember for this session"), this);
    m_session->setObjectName(QStringLiteral("rememberSession"));
    layout->addWidget(m_session);
    if (keyringAvailable) {
        m_computer = new QCheckBox(QStringLiteral("Remember on this computer"), this);
        m_computer->setObjectName(QStringLiteral("rememberComputer"));
        layout->addWidget(m_computer);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    // textChanged reports only changes, so the empty field at the start needs this explicit call.
    m_ok->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_password, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_ok->setEnabled(!text.isEmpty()); });
    m_password->setFocus(Qt::OtherFocusReason);
}

PasswordDialog::~PasswordDialog()
{
    // The field is a child widget and outlives this body, so a password never taken, as after
    // Cancel, is wiped here.
    wipePasswordField(m_password);
}

SecretBytes PasswordDialog::takePassword()
{
    QString text = m_password->text();
    SecretBytes secret = takeSecret(text);
    // Clearing makes this a one-time handover: a second call reads an empty field. The check boxes
    // keep their state and can be read before or after.
    m_password->clear();
    return secret;
}

bool PasswordDialog::rememberForSession() const
{
    return m_session->isChecked();
}

bool PasswordDialog::rememberOnComputer() const
{
    // Without a keyring the box was never created, and the answer is false.
    return m_computer && m_computer->isChecked();
}

} // namespace vyr

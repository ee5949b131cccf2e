#include "editor_test_support.h"

#include "ip_address_edit.h"
#include "value_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

namespace editor_test {

MessageCatcher::MessageCatcher()
{
    m_previous = vyr::setMessageSink([this](QWidget* owner, const QString& text, QMessageBox::Icon icon) {
        messages.append({owner, text, icon});
    });
}

MessageCatcher::~MessageCatcher()
{
    vyr::setMessageSink(m_previous);
}

const DevInfo& terminal12()
{
    static const DevInfo info = fullRecord();
    return info;
}

std::unique_ptr<CConfigDevDlg> openedOn(const DevInfo* record)
{
    auto dlg = std::make_unique<CConfigDevDlg>();
    if (record)
        dlg->SetDevInfo(record);
    else
        dlg->SetOffline();
    dlg->OnInitDialog();
    return dlg;
}

QLineEdit* edit(const CConfigDevDlg& dlg, int id)
{
    return dlg.controlAs<QLineEdit>(id);
}

void press(CConfigDevDlg& dlg, int id)
{
    dlg.controlAs<QPushButton>(id)->click();
}

void type(CConfigDevDlg& dlg, int id, const QString& text)
{
    if (auto* box = dlg.controlAs<QPlainTextEdit>(id))
        box->setPlainText(text);
    else
        edit(dlg, id)->setText(text);
}

quint32 address(const char* dotted)
{
    return vyr::hostAddressFromText(dotted);
}

QString shown(const CConfigDevDlg& dlg, int id)
{
    QWidget* control = dlg.control(id);
    if (auto* list = qobject_cast<QComboBox*>(control)) {
        QStringList entries;
        for (int i = 0; i < list->count(); ++i)
            entries << list->itemText(i);
        const QString content = list->count() <= 4 ? entries.join(QLatin1Char(','))
                                                   : QStringLiteral("%1 entries").arg(list->count());
        return QStringLiteral("%1:%2 [%3]").arg(list->currentIndex()).arg(list->currentText(), content);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // A text of its own: a password field wipes its text in place when it
        // changes, and with it every copy that still shares the buffer.
        const QString text = edit->text();
        return QString(text.constData(), text.size());
    }
    if (auto* box = qobject_cast<QPlainTextEdit*>(control))
        return box->toPlainText();
    if (auto* check = qobject_cast<QCheckBox*>(control))
        return check->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* address = qobject_cast<vyr::IpAddressEdit*>(control))
        return address->isBlank() ? QString() : QString::fromStdString(vyr::dottedQuad(address->address()));
    return QStringLiteral("<no control %1>").arg(id);
}

void userChooses(QComboBox* list, int index)
{
    list->setCurrentIndex(index);
    emit list->activated(index);
}

} // namespace editor_test

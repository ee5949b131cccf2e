// The editor window itself: construction, opening, the data exchange between
// controls and members, and how Enter, Esc and "Close" end it.
#include "config_dev_dlg.h"
#include "editor_control_ids.h"

#include "choice_list_guard.h"
#include "dialog_templates.h"
#include "ip_address_edit.h"
#include "message_box.h"
#include "password_field.h"
#include "sdk_calls.h"
#include "signed16_text.h"
#include "status_line.h"
#include "value_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using namespace editor_ids;

// Control numbers used here by name.

// Moves one text between a member and its control: an edit, a multi-line edit
// or a value label.
void exchangeText(QWidget* control, QString& member, bool save)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (save)
            member = edit->text();
        else
            edit->setText(member);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(control)) {
        if (save)
            member = box->toPlainText();
        else
            box->setPlainText(member);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        if (save)
            member = label->text();
        else
            label->setText(member);
    }
}

bool isPlainEnter(const QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    return mods == Qt::NoModifier || (key == Qt::Key_Enter && mods == Qt::KeypadModifier);
}

} // namespace

CConfigDevDlg::CConfigDevDlg(QWidget* parent)
    : vyr::TemplateDialog(vyr::kConfigDialogId, parent),
      m_strCustomCmd(QStringLiteral("<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion></VariCfgSec>"))
{
    bindControls();
    connectHandlers();
    addStatusLine();

    // No button is the default one, and none becomes it by taking the focus:
    // Enter is the dialog's accept unless the focus is on a push button.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Typing into a list's edit field never adds an entry to the list, never
    // becomes a choice and runs no list's reaction; text typed over the chosen
    // entry drops the choice, so a Set never sends a code the box no longer
    // shows. Only a choice made in the list reacts.
    for (QComboBox* list : findChildren<QComboBox*>())
        vyr::guardTypedText(list);
    // The Wi-Fi and dial-up passwords show as dots, so they are not read off
    // the screen over a technician's shoulder, yet edit without losing the
    // value (a field that shows dots only until edited clears itself on the
    // first key); the toggle in the field shows the text when wanted.
    for (int id : {kIdWifiPasswd, kIdUserPasswd})
        vyr::makePasswordField(controlAs<QLineEdit>(id));
    // The console box takes no line break from Enter (Enter accepts the dialog);
    // Ctrl+Enter breaks the line.
    if (QWidget* console = control(kIdCustomCmd))
        console->installEventFilter(this);
}

CConfigDevDlg::~CConfigDevDlg() = default;

void CConfigDevDlg::SetDevInfo(const DevInfo* pDevInfo)
{
    m_pDevInfo = pDevInfo;
}

void CConfigDevDlg::showStatus(const QString& text)
{
    statusLine()->showStatus(text);
}

void CConfigDevDlg::reportOutcome(const QString& command, int result, vyr::CommandKind kind)
{
    showStatus(QString::fromStdString(
        vyr::commandStatusText(command.toStdString(), terminalAddress().toStdString(), result, kind)));
}

QString CConfigDevDlg::terminalAddress() const
{
    const std::int32_t number = vyr::parseDecimal(m_strNo.toLocal8Bit().toStdString());
    char address[32] = {};
    const auto& lookUp = vyr::sdkCalls().deviceAddress;
    if (lookUp && lookUp(number, address, int(sizeof address)) == KORV_OK)
        return QString::fromLatin1(address);
    return QStringLiteral("terminal %1").arg(number);
}

void CConfigDevDlg::SetOffline()
{
    m_bOffline = true;
}

QCheckBox* CConfigDevDlg::checkBox(int id) const
{
    return controlAs<QCheckBox>(id);
}

void CConfigDevDlg::selectPosition(QComboBox* list, int position)
{
    list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

// The control objects are the dialog's own widgets, which exist from
// construction on; binding them here rather than on the first exchange means
// no handler ever meets an unbound one.
void CConfigDevDlg::bindControls()
{
    m_cbAddrType = controlAs<QComboBox>(1066);
    m_chkEnable808 = controlAs<QCheckBox>(1037);
    m_cbNetMode = controlAs<QComboBox>(1062);
    m_cbNetType = controlAs<QComboBox>(1036);
    m_cbCryptType = controlAs<QComboBox>(1030);
    m_cbWorkMode = controlAs<QComboBox>(1035);
    m_cbAuthMode = controlAs<QComboBox>(1028);
    m_ipMask = controlAs<vyr::IpAddressEdit>(1022);
    m_ipGateway = controlAs<vyr::IpAddressEdit>(1023);
    m_ipLocalIp = controlAs<vyr::IpAddressEdit>(1021);
    m_ipCmsIp = controlAs<vyr::IpAddressEdit>(1018);
    m_cbTimeZone = controlAs<QComboBox>(1015);
}

void CConfigDevDlg::connectHandlers()
{
    const auto onClick = [this](int id, void (CConfigDevDlg::*handler)()) {
        connect(controlAs<QPushButton>(id), &QPushButton::clicked, this, handler);
    };
    // A selection change is the user's choice only: selections made by the
    // code (initialisation, import, the handlers themselves) run nothing.
    const auto onChoice = [this](QComboBox* list, void (CConfigDevDlg::*handler)()) {
        connect(list, &QComboBox::activated, this, handler);
    };
    onClick(1016, &CConfigDevDlg::OnBnClickedSetBase);
    onClick(1020, &CConfigDevDlg::OnBnClickedSetCms);
    onClick(1025, &CConfigDevDlg::OnBnClickedSetEth0);
    onClick(1034, &CConfigDevDlg::OnBnClickedSetWifi);
    onChoice(m_cbAuthMode, &CConfigDevDlg::OnCbnSelchangeAuthMode);
    onClick(1042, &CConfigDevDlg::OnBnClickedSetMobile);
    onChoice(m_cbNetType, &CConfigDevDlg::OnCbnSelchangeNetType);
    onClick(1043, &CConfigDevDlg::OnBnClickedSaveCms);
    onClick(1044, &CConfigDevDlg::OnBnClickedGetCms);
    onClick(1045, &CConfigDevDlg::ExportVariPara2XML);
    onClick(1050, &CConfigDevDlg::OnBnClickedSetOsd);
    onClick(1057, &CConfigDevDlg::ImportVariParaFromXML);
    onClick(1063, &CConfigDevDlg::OnBnClickedSetNetMode);
    onChoice(m_cbWorkMode, &CConfigDevDlg::OnCbnSelchangeWorkMode);
    onClick(1064, &CConfigDevDlg::OnBnClickedResetAll);
    onClick(1071, &CConfigDevDlg::OnBnClickedSendCustom);
    onClick(1067, &CConfigDevDlg::OnBnClickedSyncTime);
    onClick(1072, &CConfigDevDlg::OnBnClickedClearCustom);
    // "Close" cancels without any exchange.
    connect(controlAs<QPushButton>(kIdClose), &QPushButton::clicked, this, &QDialog::reject);
}

bool CConfigDevDlg::UpdateData(bool saveAndValidate)
{
    return DoDataExchange(saveAndValidate);
}

bool CConfigDevDlg::DoDataExchange(bool save)
{
    // A failed pull tells the user why, puts the focus on the field with its
    // text selected, and stops: the members after it keep their values.
    const auto fail = [this](QLineEdit* field, const QString& prompt) {
        vyr::showMessage(this, prompt, QMessageBox::Warning);
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        return false;
    };

    exchangeText(control(1009), m_strNo, save);
    exchangeText(control(1011), m_strDevNo, save);
    exchangeText(control(1013), m_strCarPlate, save);

    auto* port = controlAs<QLineEdit>(kIdPort);
    if (save) {
        const std::optional<std::int16_t> value =
            vyr::scanSigned16(port->text().left(int(vyr::kScannedNumberChars)).toUtf8().toStdString());
        if (!value)
            return fail(port, QStringLiteral("请输入一个整数。"));
        m_nPort = *value;
    } else {
        port->setText(QString::fromStdString(vyr::formatSigned16(m_nPort)));
    }

    exchangeText(control(1024), m_strMac, save);
    exchangeText(control(1026), m_strWifiExist, save);
    exchangeText(control(1032), m_strSSID, save);
    exchangeText(control(1033), m_strWifiPasswd, save);
    exchangeText(control(1038), m_strApn, save);
    exchangeText(control(1039), m_strPhoneNo, save);
    exchangeText(control(1040), m_strUserName, save);
    exchangeText(control(1041), m_strUserPasswd, save);
    exchangeText(control(kIdDomain), m_strDomain, save);

    auto* domain = controlAs<QLineEdit>(kIdDomain);
    if (save) {
        if (m_strDomain.size() > kDomainMaxChars)
            return fail(domain, QStringLiteral("输入的字符请不要多于 %1 个。").arg(kDomainMaxChars));
    } else {
        domain->setMaxLength(kDomainMaxChars);
    }

    exchangeText(control(kIdCustomCmd), m_strCustomCmd, save);
    exchangeText(control(1069), m_strCustomReply, save);
    return true;
}

void CConfigDevDlg::accept()
{
    if (UpdateData(true))
        vyr::TemplateDialog::accept();
}

void CConfigDevDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitDone)
        OnInitDialog();
    vyr::TemplateDialog::showEvent(event);
}

void CConfigDevDlg::enterPressed()
{
    // As on the original platform: Enter on a focused push button presses it;
    // anywhere else it is the dialog's accept.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
        if (button->isEnabled())
            button->click();
        return;
    }
    accept();
}

void CConfigDevDlg::keyPressEvent(QKeyEvent* event)
{
    if (isPlainEnter(event)) {
        enterPressed();
        return;
    }
    vyr::TemplateDialog::keyPressEvent(event);
}

bool CConfigDevDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Plain Enter in the console box reaches the dialog (the template dialog
    // forwards it); Ctrl+Enter is how a line break gets into the request.
    if (event->type() == QEvent::KeyPress && watched == control(kIdCustomCmd)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::ControlModifier) {
            qobject_cast<QPlainTextEdit*>(watched)->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    return vyr::TemplateDialog::eventFilter(watched, event);
}

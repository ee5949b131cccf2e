/*
 * Lets the user choose which sections of a configuration file go to a number of terminals, and see
 * a preview first. The constructor makes one check box per section the file holds, and m_boxes
 * maps each section to its box. sections() reads the choice back from the boxes, both for the
 * preview handler and for the caller once the dialog is accepted. The dialog sends nothing itself:
 * the handler does the preview work and fills the text through clearPreview and addPreviewLine.
 */
#include "fleet_apply_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vyr::fleetwin {

QString ApplyConfigDialog::sectionTitle(fleet::Section section)
{
    // There is no default case, so a compiler can warn when a new section lacks a title; a value
    // outside the enumeration gets an empty one.
    switch (section) {
    case fleet::Section::Base:
        return QStringLiteral("Base (device number, plate, time zone)");
    case fleet::Section::Cms:
        return QStringLiteral("CMS");
    case fleet::Section::LocalEth:
        return QStringLiteral("LocalNet");
    case fleet::Section::NetMode:
        return QStringLiteral("NetMode");
    case fleet::Section::Wifi:
        return QStringLiteral("Wifi");
    case fleet::Section::Mobile:
        return QStringLiteral("3G/4G");
    case fleet::Section::Osd:
        return QStringLiteral("OSD");
    }
    return {};
}

ApplyConfigDialog::ApplyConfigDialog(const QString& path, fleet::SectionSet held, std::size_t terminals,
                                     QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("applyConfigDialog"));
    setWindowTitle(QStringLiteral("Apply config.xml"));
    auto* layout = new QVBoxLayout(this);
    auto* what = new QLabel(
        QStringLiteral("%1 to %2 terminals.").arg(QFileInfo(path).fileName()).arg(terminals), this);
    what->setObjectName(QStringLiteral("what"));
    layout->addWidget(what);

    auto* group = new QGroupBox(QStringLiteral("Sections in the file"), this);
    auto* groupLayout = new QVBoxLayout(group);
    for (fleet::Section s : held.list()) {
        auto* box = new QCheckBox(sectionTitle(s), group);
        box->setObjectName(QLatin1String(fleet::sectionName(s)));
        box->setAccessibleName(QStringLiteral("Send ") + sectionTitle(s));
        // Checked before the signal is connected. Otherwise updateButtons would run here, while
        // the Apply and Preview buttons do not exist yet.
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, &ApplyConfigDialog::updateButtons);
        groupLayout->addWidget(box);
        m_boxes[s] = box;
    }
    layout->addWidget(group);

    m_previewButton = new QPushButton(QStringLiteral("&Preview"), this);
    m_previewButton->setObjectName(QStringLiteral("preview"));
    m_previewButton->setAccessibleName(QStringLiteral("Preview the changes, sending nothing"));
    // Push buttons in a dialog are auto-default, so without this the Enter key could start a
    // preview.
    m_previewButton->setAutoDefault(false);
    layout->addWidget(m_previewButton);
    m_preview = new QPlainTextEdit(this);
    m_preview->setObjectName(QStringLiteral("previewText"));
    m_preview->setAccessibleName(QStringLiteral("What would change per terminal"));
    m_preview->setReadOnly(true);
    m_preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The stretch factor gives the preview the extra height when the dialog grows.
    layout->addWidget(m_preview, 1);

    auto* buttons = new QDialogButtonBox(this);
    m_apply = buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::AcceptRole);
    m_apply->setObjectName(QStringLiteral("apply"));
    m_apply->setAccessibleName(QStringLiteral("Apply to the terminals"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_previewButton, &QPushButton::clicked, this, [this] {
        // The handler gets the boxes as they are at the click. Without a handler the button does
        // nothing.
        if (m_previewHandler)
            m_previewHandler(sections());
    });
    resize(560, 420);
    // Sets the buttons' first state, which no toggle has done yet; a file with no sections leaves
    // both disabled.
    updateButtons();
}

fleet::SectionSet ApplyConfigDialog::sections() const
{
    // Only sections the file holds have a box, so the result cannot name one the file lacks.
    fleet::SectionSet set;
    for (const auto& [section, box] : m_boxes) {
        if (box->isChecked())
            set.add(section);
    }
    return set;
}

// Replaces the earlier handler. What it captures must stay valid for as long as the dialog can be
// clicked.
void ApplyConfigDialog::setPreviewHandler(std::function<void(fleet::SectionSet)> handler)
{
    m_previewHandler = std::move(handler);
}

void ApplyConfigDialog::clearPreview()
{
    m_preview->clear();
}

void ApplyConfigDialog::addPreviewLine(const QString& line)
{
    // Each call starts a new paragraph, so the lines appear in the order they were added.
    m_preview->appendPlainText(line);
}

QString ApplyConfigDialog::previewText() const
{
    return m_preview->toPlainText();
}

void ApplyConfigDialog::updateButtons()
{
    // Nothing to send, nothing to apply or preview.
    const bool any = !sections().empty();
    m_apply->setEnabled(any);
    m_previewButton->setEnabled(any);
}

} // namespace vyr::fleetwin

/*
 * Builds the dialog that picks sections of a parameter file and shows a preview of their effect.
 * The check boxes are the only store of the choice: sections() reads them, and updateButtons()
 * enables Preview and Apply from the result. A click on Preview passes the ticked sections to the
 * handler, whose owner then calls clearPreview(), the add methods as answers arrive, and
 * finishPreview() last. previewText() reads the finished or half-filled table back as text, so it
 * depends on how the add methods fill their rows.
 */
#include "fleet_apply_dialog.h"

#include "fleet_rows.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QHeaderView>
#include <QTableWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vyr::fleetwin {

QString ApplyConfigDialog::sectionTitle(fleet::Section section)
{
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
    // A value outside the cases gets an empty title.
    return {};
}

ApplyConfigDialog::ApplyConfigDialog(const QString& path, fleet::SectionSet held, std::size_t terminals,
                                     QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("applyConfigDialog"));
    setWindowTitle(QStringLiteral("Apply config.xml"));
    auto* layout = new QVBoxLayout(this);
    // Both values go into one arg() call, so a file name that itself contains %2 is not filled in
    // a second time. The label reads, for example, "config.xml to 3 terminals."
    auto* what = new QLabel(QStringLiteral("%1 to %2.")
                                .arg(QFileInfo(path).fileName(),
                                     QString::fromLocal8Bit(countOf(terminals, "terminal"))),
                            this);
    what->setObjectName(QStringLiteral("what"));
    layout->addWidget(what);

    auto* group = new QGroupBox(QStringLiteral("Sections in the file"), this);
    // Two columns, so the preview below keeps most of the dialog.
    auto* groupLayout = new QGridLayout(group);
    int placed = 0;
    for (fleet::Section s : held.list()) {
        auto* box = new QCheckBox(sectionTitle(s), group);
        box->setObjectName(QLatin1String(fleet::sectionName(s)));
        box->setAccessibleName(QStringLiteral("Send ") + sectionTitle(s));
        box->setChecked(true);
        // Connected only after the box is ticked: the tick emits toggled, and updateButtons()
        // would then use the two buttons before they exist.
        connect(box, &QCheckBox::toggled, this, &ApplyConfigDialog::updateButtons);
        // Fills four rows downwards, then starts the next column. Counting from 0, box 3 lands in
        // row 3 of column 0 and box 4 in row 0 of column 1.
        groupLayout->addWidget(box, placed % 4, placed / 4);
        ++placed;
        m_boxes[s] = box;
    }
    layout->addWidget(group);

    m_previewButton = new QPushButton(QStringLiteral("&Preview"), this);
    m_previewButton->setObjectName(QStringLiteral("preview"));
    m_previewButton->setAccessibleName(QStringLiteral("Preview the changes, sending nothing"));
    // Push buttons in a dialog are auto-default unless told otherwise; this keeps the Enter key
    // from picking Preview that way.
    m_previewButton->setAutoDefault(false);
    layout->addWidget(m_previewButton);
    m_preview = new QTableWidget(0, 3, this);
    m_preview->setObjectName(QStringLiteral("previewTable"));
    m_preview->setAccessibleName(QStringLiteral("What would change per terminal"));
    m_preview->setHorizontalHeaderLabels(
        {QStringLiteral("Terminal"), QStringLiteral("Field"), QStringLiteral("Old → New")});
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab moves on to the next control and does not step through the cells, so keyboard users can
    // get past a long table.
    m_preview->setTabKeyNavigation(false);
    m_preview->setWordWrap(false);
    m_preview->verticalHeader()->hide();
    m_preview->verticalHeader()->setDefaultSectionSize(m_preview->fontMetrics().height() + 6);
    // Terminal and field as wide as they need; the change takes the rest,
    // so the table fits the dialog and a long value shows whole in its tooltip.
    m_preview->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_preview->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_preview->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    layout->addWidget(m_preview, 1);
    m_previewStatus = new QLabel(this);
    m_previewStatus->setWordWrap(true);
    m_previewStatus->setObjectName(QStringLiteral("previewStatus"));
    layout->addWidget(m_previewStatus);

    auto* buttons = new QDialogButtonBox(this);
    m_apply = buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::AcceptRole);
    m_apply->setObjectName(QStringLiteral("apply"));
    m_apply->setAccessibleName(QStringLiteral("Apply to the terminals"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    layout->addWidget(buttons);

    // Accepting only closes the dialog with its result and sends nothing. sections() still answers
    // afterwards, because the boxes live as long as the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The ticks are read at the moment of the click, so the handler gets the current choice.
    // Without a handler the click does nothing.
    connect(m_previewButton, &QPushButton::clicked, this, [this] {
        if (m_previewHandler)
            m_previewHandler(sections());
    });
    resize(620, 460);
    // Sets the first state of the buttons: when the file holds no section, both start disabled.
    updateButtons();
}

fleet::SectionSet ApplyConfigDialog::sections() const
{
    // Built afresh from the boxes on each call, so there is no second copy of the choice to keep
    // in step.
    fleet::SectionSet set;
    for (const auto& [section, box] : m_boxes) {
        if (box->isChecked())
            set.add(section);
    }
    return set;
}

void ApplyConfigDialog::setPreviewHandler(std::function<void(fleet::SectionSet)> handler)
{
    m_previewHandler = std::move(handler);
}

void ApplyConfigDialog::clearPreview()
{
    m_preview->setRowCount(0);
    m_previewStatus->setText(QStringLiteral("Asking the terminals…"));
    // Without this, previewText() would close a new, half-filled preview with the end line of the
    // one before.
    m_previewFinished = false;
}

void ApplyConfigDialog::addPreviewChange(const QString& terminal, const QString& field, const QString& before,
                                         const QString& after)
{
    const int row = m_preview->rowCount();
    m_preview->insertRow(row);
    const QString change = before + QStringLiteral(" → ") + after;
    const QStringList cells{terminal, field, change};
    for (int c = 0; c < cells.size(); ++c) {
        // The table takes ownership of the item and deletes it with its row, so each cell needs an
        // item of its own.
        auto* item = new QTableWidgetItem(cells[c]);
        item->setToolTip(cells[c]);
        m_preview->setItem(row, c, item);
    }
}

void ApplyConfigDialog::addPreviewNote(const QString& terminal, const QString& note)
{
    const int row = m_preview->rowCount();
    m_preview->insertRow(row);
    m_preview->setItem(row, 0, new QTableWidgetItem(terminal));
    auto* item = new QTableWidgetItem(note);
    item->setToolTip(note);
    m_preview->setItem(row, 1, item);
    // The note spreads over columns 1 and 2, and column 2 gets no item. That missing item is how
    // previewText() tells a note from a change, so do not put an empty one there.
    m_preview->setSpan(row, 1, 1, 2);
}

void ApplyConfigDialog::finishPreview(const QString& summary)
{
    m_previewStatus->setText(summary);
    m_previewFinished = true;
}

QString ApplyConfigDialog::previewText() const
{
    // One line per terminal, its changes joined, in the order they came.
    QStringList terminals;
    // QMap sorts by key, so the separate list keeps the order of first appearance. Rows for B, A
    // and B give two lines, B's first with both of its parts.
    QMap<QString, QStringList> parts;
    for (int r = 0; r < m_preview->rowCount(); ++r) {
        // Both add methods fill columns 0 and 1, which is why those items are used without a null
        // check; only column 2 may be missing.
        const QString terminal = m_preview->item(r, 0)->text();
        if (!parts.contains(terminal))
            terminals.append(terminal);
        const QTableWidgetItem* change = m_preview->item(r, 2);
        parts[terminal].append(change ? m_preview->item(r, 1)->text() + QStringLiteral(" ") + change->text()
                                      : m_preview->item(r, 1)->text());
    }
    QStringList lines;
    for (const QString& terminal : terminals)
        lines.append(terminal + QStringLiteral(": ") + parts[terminal].join(QStringLiteral(", ")));
    if (m_previewFinished)
        lines.append(QStringLiteral("(end of preview)"));
    return lines.join(QLatin1Char('\n'));
}

void ApplyConfigDialog::updateButtons()
{
    // Nothing to send, nothing to apply or preview.
    const bool any = !sections().empty();
    m_apply->setEnabled(any);
    m_previewButton->setEnabled(any);
}

} // namespace vyr::fleetwin

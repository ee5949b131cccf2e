// "Apply config.xml…": which sections of the file go to the ticked terminals,
// and a preview, per terminal, of the fields that would change, before
// anything is sent.
#pragma once

#include "sections.h"

#include <QDialog>

#include <functional>
#include <map>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vyr::fleetwin {

class ApplyConfigDialog : public QDialog {
    Q_OBJECT
public:
    // `held`: the sections the file holds; `terminals`: how many are ticked.
    ApplyConfigDialog(const QString& path, fleet::SectionSet held, std::size_t terminals,
                      QWidget* parent = nullptr);

    // The sections ticked now.
    fleet::SectionSet sections() const;

    // Asked for when "Preview" is pressed, with the ticked sections.
    void setPreviewHandler(std::function<void(fleet::SectionSet)> handler);
    // The preview's text: one line per terminal, added as their answers come.
    void clearPreview();
    void addPreviewLine(const QString& line);
    QString previewText() const;

    // The editor's name of a section ("CMS", "Wifi", "3G/4G", ...).
    static QString sectionTitle(fleet::Section section);

private:
    void updateButtons();

    std::map<fleet::Section, QCheckBox*> m_boxes;
    QPlainTextEdit* m_preview = nullptr;
    QPushButton* m_previewButton = nullptr;
    QPushButton* m_apply = nullptr;
    std::function<void(fleet::SectionSet)> m_previewHandler;
};

} // namespace vyr::fleetwin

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
class QTableWidget;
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
    // The preview: a table of terminal, field and old → new, a row per
    // change, filled as the terminals answer; a terminal with no change (or
    // a failure) gets one row saying so.
    void clearPreview();
    void addPreviewChange(const QString& terminal, const QString& field, const QString& before,
                          const QString& after);
    void addPreviewNote(const QString& terminal, const QString& note);
    // Every terminal has answered; `summary` says how they stand.
    void finishPreview(const QString& summary);
    // The preview as text: a line per terminal ("127.0.1.1 (BUS-1): cms.port
    // 6608 → 7001, ..."), then "(end of preview)" once it is finished.
    QString previewText() const;

    // The editor's name of a section ("CMS", "Wifi", "3G/4G", ...).
    static QString sectionTitle(fleet::Section section);

private:
    void updateButtons();

    std::map<fleet::Section, QCheckBox*> m_boxes;
    QTableWidget* m_preview = nullptr;
    QLabel* m_previewStatus = nullptr;
    bool m_previewFinished = false;
    QPushButton* m_previewButton = nullptr;
    QPushButton* m_apply = nullptr;
    std::function<void(fleet::SectionSet)> m_previewHandler;
};

} // namespace vyr::fleetwin

// One line of text below a window's template controls that says what became of
// the last command. It takes no focus, so the keyboard order stays the
// template's; screen readers find it by its accessible name and read the
// outcome from its accessible description, which follows every change.
#pragma once

#include <QLabel>

namespace vyr {

class StatusLine : public QLabel {
    Q_OBJECT
public:
    // The accessible name the line carries.
    static constexpr const char* kAccessibleName = "Last command";

    explicit StatusLine(QWidget* parent = nullptr);

    // Shows `text` (the whole text also as tooltip and accessible description).
    void showStatus(const QString& text);
};

} // namespace vyr

// An IPv4 address entry of four octet fields (0-255, digits only). The value is
// a 32-bit number in host order with the first field in the most significant
// byte. A blank field reads as 0, so a blank control and 0.0.0.0 have the same
// value and differ only on screen (empty fields against "0"s).
//
// It takes an address typed fluently: three digits move on to the next field
// with its text selected, and a "." moves on only from a field that holds text
// and no selection, so the "." typed right after such a move is swallowed
// instead of skipping a field. A pasted dotted quad (blanks around it allowed)
// fills all four fields whichever field has the focus; any other paste changes
// nothing. The control is one stop in the keyboard order: Tab and Shift+Tab
// from any of its fields go to the next and the previous control.
#pragma once

#include <QWidget>
#include <array>

class QLineEdit;

namespace vyr {

class IpAddressEdit : public QWidget {
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget* parent = nullptr);

    quint32 address() const;
    void setAddress(quint32 hostOrder);
    void clearAddress();
    bool isBlank() const;

    // Octet field 0 to 3, first field first.
    QLineEdit* field(int index) const;

    QSize sizeHint() const override;

signals:
    // The user changed a field.
    void edited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int indexOf(QObject* fieldObject) const;
    void focusField(int index, bool selectAll);
    // Fills the four fields from a dotted quad; any other text changes nothing.
    void pasteAddress(const QString& text);
    void showFieldMenu(QLineEdit* field, const QPoint& globalPos);

    std::array<QLineEdit*, 4> m_fields{};
};

} // namespace vyr

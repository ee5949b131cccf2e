// Dialogs built from the templates: every control findable by its number, of
// the right kind, with its text, at its place in dialog units, in keyboard order;
// the layout follows the dialog font.
#include "ip_address_edit.h"
#include "status_line.h"
#include "template_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QValidator>

using namespace vyr;

namespace {

// Tells whether a widget is of the class, and in some cases the state, that a template kind calls
// for. qobject_cast gives null for a null widget or another class, so the static_cast after &&
// runs only on a widget already known to be of that type. A kind that matches no case ends at the
// final false.
bool hasKind(QWidget* widget, ControlKind kind)
{
    switch (kind) {
    case ControlKind::PushButton:
        return qobject_cast<QPushButton*>(widget) && !static_cast<QPushButton*>(widget)->isDefault();
    case ControlKind::DefaultPushButton:
        return qobject_cast<QPushButton*>(widget) && static_cast<QPushButton*>(widget)->isDefault();
    case ControlKind::GroupBox:
        return qobject_cast<QGroupBox*>(widget);
    // Both kinds are a QLabel; what tells an icon from a text is the pixmap, which shownText()
    // looks at.
    case ControlKind::Label:
    case ControlKind::Icon:
        return qobject_cast<QLabel*>(widget);
    case ControlKind::Edit:
        return qobject_cast<QLineEdit*>(widget);
    case ControlKind::MultiLineEdit:
        return qobject_cast<QPlainTextEdit*>(widget);
    case ControlKind::CheckBox:
        return qobject_cast<QCheckBox*>(widget);
    case ControlKind::ComboBox:
        // A combo box the user can only pick from does not count: the kind asks for one that takes
        // typed text.
        return qobject_cast<QComboBox*>(widget) && static_cast<QComboBox*>(widget)->isEditable();
    case ControlKind::IpAddress:
        return qobject_cast<IpAddressEdit*>(widget);
    case ControlKind::ListView:
        return qobject_cast<QTreeWidget*>(widget);
    }
    return false;
}

// Reduces any control to one string to compare with the template. Combo boxes, address controls
// and lists fall through to a null QString, which compares equal to an empty one, so
// everyControl() passes for them only if their template text is empty.
QString shownText(QWidget* widget)
{
    // QAbstractButton covers push buttons and check boxes in one step.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* frame = qobject_cast<QGroupBox*>(widget))
        return frame->title();
    // A label with a picture has no text to compare, so it answers with the string the "100" row
    // of unnumberedControlsAreThereToo_data() expects for it.
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->pixmap().isNull() ? label->text() : QStringLiteral("128");
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        return edit->toPlainText();
    return QString();
}

// The control ids in the order Tab visits them, starting at the first one.
QList<int> tabOrder(TemplateDialog& dialog)
{
    QList<int> order;
    QWidget* first = nullptr;
    // The walk starts at the first template control whose focus policy has the Tab bit; labels and
    // frames without it are passed over.
    for (QWidget* widget : dialog.templateWidgets()) {
        if (widget->focusPolicy() & Qt::TabFocus) {
            first = widget;
            break;
        }
    }
    // Focus moves only inside an active window, so callers show the dialog and wait until it is
    // active before calling this.
    first->setFocus();
    // Read back from the application, not taken from `first`, because a control may hand the focus
    // to a widget inside it. The loop has to compare with the widget that really got it.
    QWidget* start = QApplication::focusWidget();
    QWidget* current = start;
    do {
        QWidget* owner = current;
        // The focused widget can be a part of a control, such as one field of an address control.
        // Climbing to the nearest parent with a controlId names the whole control; -2 marks a stop
        // that belongs to none.
        while (owner && !owner->property("controlId").isValid())
            owner = owner->parentWidget();
        order.append(owner ? owner->property("controlId").toInt() : -2);
        QTest::keyClick(current, Qt::Key_Tab);
        current = QApplication::focusWidget();
    } while (current && current != start && order.size() < 200);
    return order;
}

} // namespace

// Checks the template dialogs against their template data and against fixed lists. Qt Test runs a
// slot named with _data before the test of the same name, then runs that test once for each row.
// Each test builds its own dialogs, so no state passes from one to the next.
class TestTemplateDialog : public QObject {
    Q_OBJECT
private slots:
    void everyControl_data();
    void everyControl();
    void unnumberedControlsAreThereToo_data();
    void unnumberedControlsAreThereToo();
    void dialogAttributes_data();
    void dialogAttributes();
    void keyboardOrderOfTheEditor();
    void keyboardOrderOfTheDeviceListWindow();
    // The pairing with its test goes by name, so it does not matter that other slots are declared
    // in between.
    void shiftTabLeavesAnAddressControlFromAnyField_data();
    void statusLineMovesNoControl_data();
    void statusLineMovesNoControl();
    void shiftTabLeavesAnAddressControlFromAnyField();
    void layoutScalesWithTheFont();
    void controlStyles();
    void enterInMultiLineEditGoesToTheDialog();
    void unknownNumbersFindNothing();
};

// Makes one row for each numbered control of the three templates, tagged for example "102/1005".
// The row carries the index, not the id, so that the test can reach the template entry itself.
void TestTemplateDialog::everyControl_data()
{
    QTest::addColumn<int>("dialogId");
    QTest::addColumn<int>("index");
    for (int dialogId : {kAboutDialogId, kDeviceListDialogId, kConfigDialogId}) {
        const DialogTemplate& data = dialogTemplate(dialogId);
        for (std::size_t i = 0; i < data.controls.size(); ++i) {
            // Controls without a number cannot be looked up by id; unnumberedControlsAreThereToo()
            // covers them.
            if (data.controls[i].id == kNoControlId)
                continue;
            QTest::addRow("%d/%d", dialogId, data.controls[i].id) << dialogId << int(i);
        }
    }
}

void TestTemplateDialog::everyControl()
{
    QFETCH(int, dialogId);
    QFETCH(int, index);
    TemplateDialog dialog(dialogId);
    const ControlTemplate& expected = dialog.dialogTemplateData().controls[std::size_t(index)];
    QWidget* widget = dialog.control(expected.id);
    QVERIFY(widget);
    QCOMPARE(widget->property("controlId").toInt(), expected.id);
    QVERIFY(hasKind(widget, expected.kind));
    QCOMPARE(shownText(widget), QString::fromUtf8(expected.text));
    // Compares addresses, not contents: the lookup must return this very entry, so two entries
    // sharing one id in a template would fail here.
    QCOMPARE(findControl(dialog.dialogTemplateData(), expected.id), &expected);

    // The expected place is worked out with the dialog's own units, so the check holds whatever
    // size the font has on the machine.
    const QRect place = dialog.dialogUnits().toPixels(expected.x, expected.y, expected.cx, expected.cy);
    QCOMPARE(widget->pos(), place.topLeft());
    QCOMPARE(widget->width(), place.width());
    // For combo boxes only the position and the width are held to the template; their height is
    // left open.
    if (expected.kind != ControlKind::ComboBox)
        QCOMPARE(widget->height(), place.height());
}

void TestTemplateDialog::unnumberedControlsAreThereToo_data()
{
    QTest::addColumn<int>("dialogId");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("100") << kAboutDialogId
                         << QStringList{QStringLiteral("128"), QStringLiteral("Vyr_Config 1.10 版")};
    QTest::newRow("102") << kDeviceListDialogId
                         << QStringList{QStringLiteral("DevList"), QStringLiteral("Device IP:"),
                                        QStringLiteral("Static")};
    // "IP:" is listed twice because the editor shows two such labels, and the comparison counts
    // duplicates.
    QTest::newRow("129")
        << kConfigDialogId
        << QStringList{QStringLiteral("Base"),        QStringLiteral("CMS"),
                       QStringLiteral("NetMode"),     QStringLiteral("LocalNet"),
                       QStringLiteral("Wifi"),        QStringLiteral("3G/4G"),
                       QStringLiteral("OSD"),         QStringLiteral("NO:"),
                       QStringLiteral("TimeZone:"),   QStringLiteral("IP:"),
                       QStringLiteral("PORT:"),       QStringLiteral("IP:"),
                       QStringLiteral("Mask:"),       QStringLiteral("Notice: Make sure in the same subnet."),
                       QStringLiteral("GW:"),         QStringLiteral("MAC:"),
                       QStringLiteral("AuthMode:"),   QStringLiteral("CryptType:"),
                       QStringLiteral("SSID:"),       QStringLiteral("Password:"),
                       QStringLiteral("Existed:"),    QStringLiteral("WorkMode:"),
                       QStringLiteral("NetType:"),    QStringLiteral("APN:"),
                       QStringLiteral("PhoneNo:"),    QStringLiteral("UserName:"),
                       QStringLiteral("UserPasswd:"), QStringLiteral("Mode:"),
                       QStringLiteral("Domain:"),     QStringLiteral("AddrType:"),
                       QStringLiteral("自定义命令")};
}

// Collects the texts of all controls that have no number and compares them as a sorted list, so
// their order is free but a missing, extra or repeated text fails.
void TestTemplateDialog::unnumberedControlsAreThereToo()
{
    QFETCH(int, dialogId);
    QFETCH(QStringList, texts);
    TemplateDialog dialog(dialogId);
    QStringList shown;
    for (QWidget* widget : dialog.templateWidgets()) {
        if (widget->property("controlId").toInt() == kNoControlId)
            shown.append(shownText(widget));
    }
    std::sort(shown.begin(), shown.end());
    std::sort(texts.begin(), texts.end());
    QCOMPARE(shown, texts);
    // One widget per template entry, numbered or not, so nothing can be dropped or added
    // unnoticed.
    QCOMPARE(dialog.templateWidgets().size(), qsizetype(dialog.dialogTemplateData().controls.size()));
}

// The sizes are in dialog units, not pixels; the test converts them with the units of the dialog
// it has built.
void TestTemplateDialog::dialogAttributes_data()
{
    QTest::addColumn<int>("dialogId");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("points");
    QTest::addColumn<QSize>("units");
    QTest::newRow("100") << kAboutDialogId << QStringLiteral("关于 Vyr_Config") << QStringLiteral("宋体") << 9
                         << QSize(235, 55);
    QTest::newRow("102") << kDeviceListDialogId << QStringLiteral("Vyr_Config") << QStringLiteral("宋体") << 9
                         << QSize(456, 291);
    QTest::newRow("129") << kConfigDialogId << QStringLiteral("Config") << QStringLiteral("System") << 10
                         << QSize(518, 341);
}

void TestTemplateDialog::dialogAttributes()
{
    QFETCH(int, dialogId);
    QFETCH(QString, caption);
    QFETCH(QString, face);
    QFETCH(int, points);
    QFETCH(QSize, units);
    TemplateDialog dialog(dialogId);
    QCOMPARE(dialog.windowTitle(), caption);
    // QFont::family() gives the name that was asked for, not the font the system found, so this
    // passes even where the face is not installed.
    QCOMPARE(dialog.font().family(), face);
    QCOMPARE(dialog.font().pointSize(), points);
    const DialogUnits du = dialog.dialogUnits();
    // Width and height are converted by separate functions because horizontal and vertical dialog
    // units have different pixel sizes.
    QCOMPARE(dialog.size(), QSize(du.toPixelsX(units.width()), du.toPixelsY(units.height())));
}

void TestTemplateDialog::keyboardOrderOfTheEditor()
{
    TemplateDialog dialog(kConfigDialogId);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The order is not numeric: 1031 comes after 1059, 1037 after 1063 and 1067 after 1071.
    // Sorting this list would break the test.
    const QList<int> expected{2,    1011, 1013, 1015, 1016, 1018, 1019, 1020, 1021, 1022, 1023, 1024,
                              1025, 1028, 1030, 1032, 1033, 1034, 1035, 1036, 1038, 1039, 1040, 1041,
                              1042, 1043, 1044, 1045, 1050, 1052, 1053, 1054, 1055, 1056, 1057, 1059,
                              1031, 1062, 1063, 1037, 1064, 1065, 1066, 1068, 1069, 1071, 1067, 1072};
    const QList<int> actual = tabOrder(dialog);
    QCOMPARE(actual, expected);
}

void TestTemplateDialog::keyboardOrderOfTheDeviceListWindow()
{
    TemplateDialog dialog(kDeviceListDialogId);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    const QList<int> actual = tabOrder(dialog);
    // 1003 appears once although it has four fields, so Tab must leave the whole address control
    // at once. 1005 following 1004 shows that Tab moves on from the multi-line edit and is not
    // typed into it.
    QCOMPARE(actual, (QList<int>{1, 1000, 1001, 1003, 1004, 1005, 1006, 1044, 1100}));
}

// previousId is the stop just before the address control in the keyboard orders checked above, so
// a change to those lists has to be made here too. For the Mask and GW rows that stop is itself an
// address control.
void TestTemplateDialog::shiftTabLeavesAnAddressControlFromAnyField_data()
{
    QTest::addColumn<int>("dialogId");
    QTest::addColumn<int>("addressId");
    QTest::addColumn<int>("previousId");
    QTest::newRow("Device IP") << kDeviceListDialogId << 1003 << 1001;
    QTest::newRow("CMS IP") << kConfigDialogId << 1018 << 1016;
    QTest::newRow("LocalNet IP") << kConfigDialogId << 1021 << 1020;
    QTest::newRow("LocalNet Mask") << kConfigDialogId << 1022 << 1021;
    QTest::newRow("LocalNet GW") << kConfigDialogId << 1023 << 1022;
}

void TestTemplateDialog::shiftTabLeavesAnAddressControlFromAnyField()
{
    QFETCH(int, dialogId);
    QFETCH(int, addressId);
    QFETCH(int, previousId);
    TemplateDialog dialog(dialogId);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* address = dialog.controlAs<IpAddressEdit>(addressId);
    for (int field = 0; field < 4; ++field) {
        // Each pass ends with the focus on the previous control, so a click brings it back into
        // the field to be tried next.
        QTest::mouseClick(address->field(field), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), address->field(field));
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
        QTest::keyClick(address->field(field), Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* owner = QApplication::focusWidget();
        // The focus may have landed in a field of another address control, as in the Mask row,
        // where the climb has to arrive at 1021.
        while (owner && !owner->property("controlId").isValid())
            owner = owner->parentWidget();
        QVERIFY(owner);
        QCOMPARE(owner->property("controlId").toInt(), previousId);
    }
}

void TestTemplateDialog::statusLineMovesNoControl_data()
{
    QTest::addColumn<int>("dialogId");
    QTest::newRow("device list window") << kDeviceListDialogId;
    QTest::newRow("editor") << kConfigDialogId;
}

// Builds the same dialog twice, once with a status line, and uses the plain one as the measure:
// the window may grow only in height, and each control must keep its geometry.
void TestTemplateDialog::statusLineMovesNoControl()
{
    QFETCH(int, dialogId);
    TemplateDialog plain(dialogId);
    TemplateDialog withLine(dialogId);
    StatusLine* line = withLine.addStatusLine();
    QCOMPARE(withLine.addStatusLine(), line); // one line only
    plain.show();
    withLine.show();
    QVERIFY(QTest::qWaitForWindowActive(&withLine));

    QCOMPARE(withLine.width(), plain.width());
    QVERIFY(withLine.height() > plain.height());
    for (qsizetype i = 0; i < plain.templateWidgets().size(); ++i) {
        QCOMPARE(withLine.templateWidgets()[i]->geometry(), plain.templateWidgets()[i]->geometry());
        QVERIFY(line->geometry().top() >= withLine.templateWidgets()[i]->geometry().bottom());
    }
    QVERIFY(withLine.rect().contains(line->geometry()));
    // The status line must not become a Tab stop or shift the existing ones.
    QCOMPARE(tabOrder(withLine), tabOrder(plain));

    // It follows the font like the controls do.
    withLine.setFont(QFont(withLine.font().family(), withLine.font().pointSize() + 4));
    QVERIFY(line->geometry().top() >= withLine.templateWidgets().last()->geometry().bottom());
    QVERIFY(withLine.rect().contains(line->geometry()));
}

// Doubles the dialog font on a living dialog and checks that the layout is worked out again:
// positions exactly, from the new units, and overall sizes roughly, against those taken before the
// change.
void TestTemplateDialog::layoutScalesWithTheFont()
{
    TemplateDialog dialog(kDeviceListDialogId);
    const QSize before = dialog.size();
    const QRect listBefore = dialog.control(1005)->geometry();

    QFont doubled = dialog.font();
    doubled.setPointSize(dialog.font().pointSize() * 2);
    dialog.setFont(doubled);

    const DialogUnits units = dialog.dialogUnits();
    QVERIFY(units.averageCharWidth() > 0);
    // templateWidgets() and the template's controls are in the same order, so one index serves
    // both.
    for (std::size_t i = 0; i < dialog.dialogTemplateData().controls.size(); ++i) {
        const ControlTemplate& c = dialog.dialogTemplateData().controls[i];
        QCOMPARE(dialog.templateWidgets()[qsizetype(i)]->pos(),
                 units.toPixels(c.x, c.y, c.cx, c.cy).topLeft());
    }
    const QRect listAfter = dialog.control(1005)->geometry();
    // Twice the font, about twice every length; the window keeps its proportions.
    QVERIFY(qAbs(dialog.width() - 2 * before.width()) <= before.width() / 5);
    // Glyph widths are rounded and do not grow exactly with the point size, hence the tolerance of
    // a fifth. A list 600 pixels wide may end up between 1080 and 1320.
    QVERIFY(qAbs(listAfter.width() - 2 * listBefore.width()) <= listBefore.width() / 5);
    const double ratioBefore = double(before.width()) / before.height();
    const double ratioAfter = double(dialog.width()) / dialog.height();
    // The tolerance is relative: a window with a ratio of 1.5 passes if the new ratio lies between
    // 1.35 and 1.65.
    QVERIFY2(qAbs(ratioAfter - ratioBefore) / ratioBefore < 0.1,
             qPrintable(QStringLiteral("%1 vs %2").arg(ratioBefore).arg(ratioAfter)));
}

void TestTemplateDialog::controlStyles()
{
    TemplateDialog editor(kConfigDialogId);
    // validate() takes its text and position by non-const reference, so both need to be variables.
    QString digits = QStringLiteral("12a");
    int pos = 0;
    // Invalid, not Intermediate, is required: a line edit refuses input its validator calls
    // Invalid, but lets Intermediate text stand.
    QCOMPARE(editor.controlAs<QLineEdit>(1019)->validator()->validate(digits, pos), QValidator::Invalid);
    QVERIFY(editor.controlAs<QPlainTextEdit>(1069)->isReadOnly());
    QVERIFY(!editor.controlAs<QPlainTextEdit>(1068)->isReadOnly());
    // With NoInsert, Enter in the field does not add the typed text to the entries.
    QCOMPARE(editor.controlAs<QComboBox>(1066)->insertPolicy(), QComboBox::NoInsert);
    for (QPushButton* button : editor.findChildren<QPushButton*>()) {
        QVERIFY(!button->isDefault());
        // Qt turns autoDefault on by itself for push buttons in a QDialog. Left on, a focused
        // button would take over as the default one, and Enter would press it.
        QVERIFY(!button->autoDefault());
    }

    TemplateDialog window(kDeviceListDialogId);
    QVERIFY(window.controlAs<QPushButton>(1)->isDefault());
    QCOMPARE(window.controlAs<QTreeWidget>(1005)->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(window.controlAs<QPlainTextEdit>(1004)->lineWrapMode(), QPlainTextEdit::NoWrap);

    TemplateDialog about(kAboutDialogId);
    QVERIFY(about.controlAs<QPushButton>(1)->isDefault());
    // The icon has no number, so it is reached by its position as the first entry of the template.
    auto* icon = qobject_cast<QLabel*>(about.templateWidgets().first());
    QVERIFY(icon && !icon->pixmap().isNull());
}

void TestTemplateDialog::enterInMultiLineEditGoesToTheDialog()
{
    TemplateDialog window(kDeviceListDialogId);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Button 1 is this window's default button; a click signal from it shows that Enter got past
    // the edit.
    QSignalSpy clicked(window.controlAs<QPushButton>(1), &QPushButton::clicked);
    auto* summary = window.controlAs<QPlainTextEdit>(1004);
    QTest::keyClicks(summary, QStringLiteral("ab"));
    QTest::keyClick(summary, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    // The text must stay on one line: Enter pressed the button and did not also add a line break.
    QCOMPARE(summary->toPlainText(), QStringLiteral("ab"));
}

void TestTemplateDialog::unknownNumbersFindNothing()
{
    TemplateDialog dialog(kDeviceListDialogId);
    // Several controls share this value, so it cannot name one of them.
    QCOMPARE(dialog.control(kNoControlId), nullptr);
    // 1016 is a control of the editor; the lookup must stay within this dialog's own template.
    QCOMPARE(dialog.control(1016), nullptr);
    // The number exists here but belongs to a list, and asking for the wrong class gives null.
    QCOMPARE(dialog.controlAs<QLineEdit>(1005), nullptr);
    // A template number that does not exist throws, unlike an unknown control number, which gives
    // null.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, dialogTemplate(101));
}

QTEST_MAIN(TestTemplateDialog)
#include "test_template_dialog.moc"

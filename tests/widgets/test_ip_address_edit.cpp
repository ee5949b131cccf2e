// The IPv4 address entry: value in and out in host order, blank fields reading
// 0, blank distinguishable from 0.0.0.0 on screen, only octets typed, an
// address typed or pasted as a person does it, one stop in the keyboard order.
#include "ip_address_edit.h"

#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using vyr::IpAddressEdit;

namespace {

// Plays a script of what a person does to the control, step by step:
//   "type:TEXT"   types TEXT key by key into whichever widget has the focus
//   "dclick:N"    double-clicks field N (which selects its text)
//   "focus:N"     clicks into field N and puts the caret at its end
//   "bs:N"        presses Backspace N times
//   "paste:TEXT"  puts TEXT on the clipboard and presses Ctrl+V
void play(IpAddressEdit& edit, const QStringList& steps)
{
    for (const QString& step : steps) {
        const QString verb = step.section(QLatin1Char(':'), 0, 0);
        const QString arg = step.section(QLatin1Char(':'), 1);
        if (verb == QLatin1String("type")) {
            // The focus widget is looked up again for each key, because a dot or a full octet can
            // move the focus in the middle of TEXT. Sending the whole string to one widget would
            // put every key into the field where typing began.
            for (QChar c : arg)
                QTest::keyClicks(QApplication::focusWidget(), QString(c));
        } else if (verb == QLatin1String("dclick")) {
            QLineEdit* field = edit.field(arg.toInt());
            // The click leaves the focus in the field, which later steps rely on since they send
            // keys to the focus widget.
            QTest::mouseClick(field, Qt::LeftButton);
            QTest::mouseDClick(field, Qt::LeftButton);
        } else if (verb == QLatin1String("focus")) {
            QLineEdit* field = edit.field(arg.toInt());
            QTest::mouseClick(field, Qt::LeftButton);
            // End drops any selection and puts the caret after the text, so typing adds to the
            // octet: "focus:1" then "9" turns 1 into 19, where "dclick:1" would have replaced it.
            QTest::keyClick(field, Qt::Key_End);
        } else if (verb == QLatin1String("bs")) {
            // Looked up per press for the same reason as in typing: Backspace in an empty field
            // moves the focus to the one before.
            for (int i = 0; i < arg.toInt(); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        } else if (verb == QLatin1String("paste")) {
            QApplication::clipboard()->setText(arg);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
}

quint32 addressOf(const QString& dotted)
{
    quint32 value = 0;
    for (const QString& octet : dotted.split(QLatin1Char('.')))
        value = (value << 8) | octet.toUInt();
    return value;
}

// Joins the raw texts so that a blank field stays visible as nothing between bars: "17|4||" means
// the last two fields are empty, which address() would report as zeros.
QString fieldsShown(const IpAddressEdit& edit)
{
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << edit.field(i)->text();
    return texts.join(QLatin1Char('|'));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data fills the table for the
// slot of the same name, which then runs once per row. The two names must stay paired.
class TestIpAddressEdit : public QObject {
    Q_OBJECT
private slots:
    void setAndGet_data();
    void setAndGet();
    void blankReadsZeroButShowsEmpty();
    void partlyBlankFieldsReadZero();
    void typing_data();
    void typing();
    void keystrokes_data();
    void keystrokes();
    void oneStopInTheKeyboardOrder_data();
    void oneStopInTheKeyboardOrder();
};

void TestIpAddressEdit::setAndGet_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QStringList>("fields");
    // The first field is the top byte: 0xC0, 0xA8, 0x2B, 0xFD are 192, 168, 43, 253.
    QTest::newRow("default query") << quint32(0xC0A82BFD)
                                   << QStringList{QStringLiteral("192"), QStringLiteral("168"),
                                                  QStringLiteral("43"), QStringLiteral("253")};
    QTest::newRow("zero") << quint32(0)
                          << QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                         QStringLiteral("0")};
    QTest::newRow("all ones") << quint32(0xFFFFFFFF)
                              << QStringList{QStringLiteral("255"), QStringLiteral("255"),
                                             QStringLiteral("255"), QStringLiteral("255")};
    QTest::newRow("loopback") << quint32(0x7F000101)
                              << QStringList{QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("1"),
                                             QStringLiteral("1")};
}

void TestIpAddressEdit::setAndGet()
{
    QFETCH(quint32, value);
    QFETCH(QStringList, fields);
    IpAddressEdit edit;
    edit.setAddress(value);
    QCOMPARE(edit.address(), value);
    QVERIFY(!edit.isBlank());
    for (int i = 0; i < 4; ++i)
        QCOMPARE(edit.field(i)->text(), fields[i]);
}

void TestIpAddressEdit::blankReadsZeroButShowsEmpty()
{
    IpAddressEdit edit;
    QVERIFY(edit.isBlank());
    // A non-zero address goes in first so that clearAddress() has something to remove.
    edit.setAddress(0x0A000001);
    edit.clearAddress();
    QVERIFY(edit.isBlank());
    QCOMPARE(edit.address(), 0u);
    for (int i = 0; i < 4; ++i)
        QVERIFY(edit.field(i)->text().isEmpty());

    // address() gives 0 here just as it did when blank; only isBlank() and the shown text tell the
    // two apart.
    edit.setAddress(0);
    QVERIFY(!edit.isBlank());
    QCOMPARE(edit.address(), 0u);
}

void TestIpAddressEdit::partlyBlankFieldsReadZero()
{
    IpAddressEdit edit;
    edit.setAddress(0x0A0B0C0D);
    edit.field(1)->clear();
    edit.field(3)->clear();
    // The emptied second and fourth fields count as zero bytes, so 0x0A0B0C0D becomes 0x0A000C00.
    // Two filled fields are enough for the control not to be blank.
    QCOMPARE(edit.address(), 0x0A000C00u);
    QVERIFY(!edit.isBlank());
}

void TestIpAddressEdit::typing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<quint32>("value");
    QTest::newRow("dots move on") << QStringLiteral("10.1.2.3") << quint32(0x0A010203);
    // No dots are typed: each third digit ends a field, giving 192, 168, 001 and 002, and the
    // leading zeros do not change the values.
    QTest::newRow("three digits move on") << QStringLiteral("192168001002") << quint32(0xC0A80102);
    QTest::newRow("letters ignored") << QStringLiteral("1x2.y3.4.5z") << quint32(0x0C030405);
    // The second 0 would make 300 and is dropped, leaving 30 (0x1E); the dot then moves on as
    // usual.
    QTest::newRow("over 255 refused") << QStringLiteral("300.1.1.1") << quint32(0x1E010101);
}

void TestIpAddressEdit::typing()
{
    QFETCH(QString, keys);
    QFETCH(quint32, value);
    IpAddressEdit edit;
    edit.show();
    // QApplication::focusWidget() is null while no widget has the focus, so the window must be
    // active before keys are sent.
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    // The focus goes to the control as a whole, not to a field; the expected values hold only if
    // it ends up in the first one.
    edit.setFocus();
    for (QChar c : keys)
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
    QCOMPARE(edit.address(), value);
}

void TestIpAddressEdit::keystrokes_data()
{
    QTest::addColumn<QString>("start"); // the control's address before, "" for blank
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("fields"); // what the four fields show after

    const auto steps = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* step : list)
            out << QString::fromUtf8(step);
        return out;
    };
    QTest::newRow("fluent over the selected first field")
        << "192.168.43.253" << steps({"dclick:0", "type:127.0.1.2"}) << "127|0|1|2";
    QTest::newRow("fluent, three-digit octets")
        << "" << steps({"focus:0", "type:192.168.100.254"}) << "192|168|100|254";
    QTest::newRow("fluent over a filled control, octets of every length")
        << "10.20.30.40" << steps({"dclick:0", "type:172.16.5.9"}) << "172|16|5|9";
    // A dot in an empty field does nothing. After 10 the first dot moves on and the next two land
    // in the still empty second field.
    QTest::newRow("dot in an empty field") << "" << steps({"focus:0", "type:..10...1.2.3"}) << "10|1|2|3";
    QTest::newRow("dot in the last field") << "" << steps({"focus:0", "type:1.2.3.4.5"}) << "1|2|3|45";
    QTest::newRow("a fourth digit goes to the next field")
        << "" << steps({"focus:0", "type:1234"}) << "123|4||";
    QTest::newRow("digits only, twice over") << "" << steps({"focus:0", "type:1921681"}) << "192|168|1|";
    QTest::newRow("over 255 refused") << "" << steps({"focus:0", "type:300.1.1.1"}) << "30|1|1|1";
    QTest::newRow("typing after a double-click in a later field")
        << "10.1.2.3" << steps({"dclick:1", "type:5.7"}) << "10|5|7|3";
    // 9 joins the 1 to make 19, but after the dot 8 replaces the 2, so moving on by a dot selects
    // the next field's text.
    QTest::newRow("dot after a click with the caret at the end")
        << "10.1.2.3" << steps({"focus:1", "type:9.8"}) << "10|19|8|3";
    // The first press deletes the 3, the second only steps back from the empty field, and the
    // third deletes the 2, so 9 lands in the third field.
    QTest::newRow("backspace across fields")
        << "" << steps({"focus:0", "type:10.1.2.3", "bs:3", "type:9"}) << "10|1|9|";
    // Stepping back leaves the text unselected with the caret at its end: the third press takes
    // just the 0 of 10, and 7 then makes 17.
    QTest::newRow("backspace back to the first field")
        << "" << steps({"focus:0", "type:10.1", "bs:3", "type:7.4"}) << "17|4||";
    QTest::newRow("paste into the first field") << "" << steps({"focus:0", "paste:10.1.2.3"}) << "10|1|2|3";
    // A full address fills all four fields from the first one, whichever field has the focus.
    QTest::newRow("paste into a later field over an address")
        << "192.168.43.253" << steps({"focus:2", "paste:10.1.2.3"}) << "10|1|2|3";
    QTest::newRow("paste with blanks around")
        << "192.168.43.253" << steps({"focus:3", "paste: \t10.1.2.3 \n"}) << "10|1|2|3";
    QTest::newRow("paste of a word changes nothing")
        << "192.168.43.253" << steps({"focus:1", "paste:hello"}) << "192|168|43|253";
    // The double-click has selected 168, yet even that selection survives a paste that is not a
    // full address.
    QTest::newRow("paste of a number changes nothing")
        << "192.168.43.253" << steps({"dclick:1", "paste:12"}) << "192|168|43|253";
    QTest::newRow("paste of three octets changes nothing")
        << "192.168.43.253" << steps({"focus:0", "paste:10.1.2"}) << "192|168|43|253";
    QTest::newRow("paste of an octet over 255 changes nothing")
        << "192.168.43.253" << steps({"focus:0", "paste:10.1.2.300"}) << "192|168|43|253";
    // Backspace removes the 3 and 44 takes its place, so a paste leaves the focus in the last
    // field.
    QTest::newRow("typing on after a paste")
        << "" << steps({"focus:0", "paste:10.1.2.3", "bs:1", "type:44"}) << "10|1|2|44";
}

void TestIpAddressEdit::keystrokes()
{
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    QFETCH(QString, fields);

    QWidget window;
    auto* edit = new IpAddressEdit(&window);
    edit->setMinimumWidth(200);
    (new QVBoxLayout(&window))->addWidget(edit);
    // A blank start must skip setAddress(), since setting 0 would show "0" in every field.
    if (!start.isEmpty())
        edit->setAddress(addressOf(start));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    play(*edit, steps);
    QCOMPARE(fieldsShown(*edit), fields);
}

void TestIpAddressEdit::oneStopInTheKeyboardOrder_data()
{
    QTest::addColumn<int>("from");
    for (int i = 0; i < 4; ++i)
        QTest::addRow("field %d", i + 1) << i;
}

void TestIpAddressEdit::oneStopInTheKeyboardOrder()
{
    QFETCH(int, from);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Qt's default tab order follows the order in which the widgets are created, not their place
    // in the layout, so these three must be made in this sequence.
    auto* before = new QLineEdit(&window);
    auto* edit = new IpAddressEdit(&window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(edit);
    layout->addWidget(after);
    edit->setAddress(0x0A010203);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QTest::mouseClick(edit->field(from), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), edit->field(from));
    // From any field, Shift+Tab must leave the control at once: starting in the third field, it
    // goes to the line edit before, not to the second field.
    QTest::keyClick(edit->field(from), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), before);

    // The focus is now outside the control, so the field is clicked again before trying Tab.
    QTest::mouseClick(edit->field(from), Qt::LeftButton);
    QTest::keyClick(edit->field(from), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);

    // And back in from either side at the first field.
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    // Coming in backwards still lands on the first field, not the last one.
    QCOMPARE(QApplication::focusWidget(), edit->field(0));
    QCOMPARE(edit->address(), 0x0A010203u);
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestIpAddressEdit)
#include "test_ip_address_edit.moc"

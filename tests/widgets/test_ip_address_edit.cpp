// The IPv4 address entry: value in and out in host order, blank fields reading
// 0, blank distinguishable from 0.0.0.0 on screen, only octets typed.
#include "ip_address_edit.h"

#include <QLineEdit>
#include <QTest>

using vyr::IpAddressEdit;

class TestIpAddressEdit : public QObject {
    Q_OBJECT
private slots:
    void setAndGet_data();
    void setAndGet();
    void blankReadsZeroButShowsEmpty();
    void partlyBlankFieldsReadZero();
    void typing_data();
    void typing();
};

void TestIpAddressEdit::setAndGet_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QStringList>("fields");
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
    edit.setAddress(0x0A000001);
    edit.clearAddress();
    QVERIFY(edit.isBlank());
    QCOMPARE(edit.address(), 0u);
    for (int i = 0; i < 4; ++i)
        QVERIFY(edit.field(i)->text().isEmpty());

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
    QCOMPARE(edit.address(), 0x0A000C00u);
    QVERIFY(!edit.isBlank());
}

void TestIpAddressEdit::typing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<quint32>("value");
    QTest::newRow("dots move on") << QStringLiteral("10.1.2.3") << quint32(0x0A010203);
    QTest::newRow("three digits move on") << QStringLiteral("192168001002") << quint32(0xC0A80102);
    QTest::newRow("letters ignored") << QStringLiteral("1x2.y3.4.5z") << quint32(0x0C030405);
    QTest::newRow("over 255 refused") << QStringLiteral("300.1.1.1") << quint32(0x1E010101);
}

void TestIpAddressEdit::typing()
{
    QFETCH(QString, keys);
    QFETCH(quint32, value);
    IpAddressEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    edit.setFocus();
    for (QChar c : keys)
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
    QCOMPARE(edit.address(), value);
}

QTEST_MAIN(TestIpAddressEdit)
#include "test_ip_address_edit.moc"

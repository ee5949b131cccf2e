// Message boxes go through one seam: an installed sink sees every message and no
// box appears.
#include "message_box.h"

#include <QTest>
#include <QWidget>

class TestMessageBox : public QObject {
    Q_OBJECT
private slots:
    void sinkSeesTheMessage();
};

void TestMessageBox::sinkSeesTheMessage()
{
    QWidget owner;
    QList<std::tuple<QWidget*, QString, QMessageBox::Icon>> seen;
    // The sink that was installed before comes back as the return value. It must be empty here,
    // because a fresh test program has set none, and it is kept so that it can be put back at the
    // end.
    const vyr::MessageSink previous =
        vyr::setMessageSink([&](QWidget* o, const QString& text, QMessageBox::Icon icon) {
            seen.append({o, text, icon});
        });
    QVERIFY(!previous);
    // No icon is passed here, so this message also checks that the default is Information.
    vyr::showMessage(&owner, QStringLiteral("Save config OK."));
    vyr::showMessage(nullptr, QStringLiteral("bad"), QMessageBox::Warning);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(std::get<0>(seen[0]), &owner);
    QCOMPARE(std::get<1>(seen[0]), QStringLiteral("Save config OK."));
    QCOMPARE(std::get<2>(seen[0]), QMessageBox::Information);
    QCOMPARE(std::get<2>(seen[1]), QMessageBox::Warning);
    // The lambda holds a reference to `seen`, so it must not stay installed after this function
    // returns.
    const vyr::MessageSink mine = vyr::setMessageSink(previous);
    QVERIFY(bool(mine));
}

QTEST_MAIN(TestMessageBox)
#include "test_message_box.moc"

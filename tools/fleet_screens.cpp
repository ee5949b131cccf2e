// Pictures of the fleet window at its first size (900 x 560), one per state,
// for looking at the window as a user sees it: the table after Search, the
// apply dialog's preview (and its refusal of base information to many
// terminals), the rows after an apply with a locked terminal left without its
// password and a cancelled one, and the History tab. Runs with the real
// library against the terminals scripts/screenshot-fleet.sh starts in a
// private namespace under a virtual display.
//   vyr_fleet_screens OUTPUT-DIR
#include "fleet_apply_dialog.h"
#include "fleet_table_model.h"
#include "fleet_window.h"
#include "device_access.h"
#include "terminal_values.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include "message_box.h"
#include "password_dialog.h"
#include <QLineEdit>

#include <cstdio>
#include <functional>

namespace {

void waitFor(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void settle(int ms)
{
    waitFor([] { return false; }, ms);
}

void save(QWidget* widget, const QString& dir, const char* name)
{
    settle(300);
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    if (!widget->grab().save(path, "PNG"))
        std::fprintf(stderr, "vyr_fleet_screens: cannot write %s\n", qPrintable(path));
    else
        std::printf("vyr_fleet_screens: %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vyr_fleet_screens OUTPUT-DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    vyr::fleet::DeviceAccess access = vyr::fleet::realDeviceAccess();
    if (vyr::fleet::startLibrary(access) != KORV_OK) {
        std::fprintf(stderr, "vyr_fleet_screens: the device library did not start\n");
        return 1;
    }
    QStringList messages;
    vyr::setMessageSink([&](QWidget*, const QString& text, QMessageBox::Icon) { messages.append(text); });

    vyr::fleetwin::FleetWindow window;
    window.setAdapterSource([] {
        return vyr::AdapterList{{vyr::Adapter{"lo", {vyr::AdapterIpv4{"127.0.0.1", "255.0.0.0"}}}}};
    });
    window.setHistoryPath(dir.filePath(QStringLiteral("history.sqlite")));
    window.show();
    window.search();
    waitFor([&] { return window.model()->rows().size() >= 6; }, 8000);
    settle(1500);
    save(&window, out, "1-terminals.png");

    // A file with a new CMS port and base information.
    const auto& rows = window.model()->rows();
    DevInfo record = *rows.record(rows[0].number);
    record.stCms.usPort = 7100;
    const QString config = dir.filePath(QStringLiteral("config.xml"));
    {
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(vyr::fleet::exportDocument(record)));
    }
    window.setFileChooser([&](const QString&, const QString&, bool) { return config; });
    int dialogs = 0;
    window.setModalRunner([&](QDialog& dialog) {
        if (auto* question = qobject_cast<vyr::PasswordDialog*>(&dialog)) {
            // The locked terminal gets a wrong password: its row shows the refusal.
            question->show();
            save(question, out, "2-password.png");
            question->passwordEdit()->setText(QStringLiteral("not the password"));
            question->accept();
            return;
        }
        auto* apply = qobject_cast<vyr::fleetwin::ApplyConfigDialog*>(&dialog);
        if (!apply)
            return;
        ++dialogs;
        apply->show();
        // Base ticked with many terminals: refused in the window's words.
        apply->findChild<QPushButton*>(QStringLiteral("preview"))->click();
        save(apply, out, "3-preview-base-refused.png");
        for (QCheckBox* box : apply->findChildren<QCheckBox*>())
            box->setChecked(box->objectName() == QStringLiteral("cms") || box->objectName() == QStringLiteral("osd"));
        apply->findChild<QPushButton*>(QStringLiteral("preview"))->click();
        waitFor([&] { return apply->previewText().contains(QStringLiteral("(end of preview)")); }, 20000);
        save(apply, out, "3-preview.png");
        apply->accept();
    });
    window.selectAll();
    window.applyConfig();
    // Cancelled part way: one at a time, Cancel after a few.
    waitFor([&] { return !window.actionRunning(); }, 30000);
    settle(500);
    save(&window, out, "4-applied.png");

    record.stCms.usPort = 7200;
    {
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(vyr::fleet::exportDocument(record)));
    }
    window.findChild<QSpinBox*>(QStringLiteral("parallel"))->setValue(1);
    window.applyConfig();
    waitFor([&] { return rows.size() > 3 && rows[2].state != vyr::fleetwin::RowState::Waiting; }, 20000);
    window.cancelAction();
    waitFor([&] { return !window.actionRunning(); }, 30000);
    save(&window, out, "5-cancelled.png");

    window.findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentIndex(1);
    save(&window, out, "6-history.png");
    for (const QString& m : messages)
        std::printf("message: %s\n", qPrintable(m));
    return 0;
}

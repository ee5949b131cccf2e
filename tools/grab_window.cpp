// Saves a picture of one window of the X display as PNG: the README's
// screenshots are made with it under a virtual display (scripts/screenshot.sh).
//   vyr_grab_window WINDOW-ID FILE.png
// WINDOW-ID is the X window number in decimal or 0x hex, as xdotool prints it.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vyr_grab_window WINDOW-ID FILE.png\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    bool ok = false;
    const WId window = QString::fromLocal8Bit(argv[1]).toULongLong(&ok, 0);
    if (!ok || window == 0) {
        std::fprintf(stderr, "vyr_grab_window: '%s' is not a window number\n", argv[1]);
        return 2;
    }
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
    if (picture.isNull()) {
        std::fprintf(stderr, "vyr_grab_window: window %s cannot be read\n", argv[1]);
        return 1;
    }
    if (!picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "vyr_grab_window: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

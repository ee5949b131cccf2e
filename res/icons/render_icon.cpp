// Renders the program icon (the shapes of vyr_config.svg) into the PNG sizes
// kept beside it: vyr_render_icons OUTPUT_DIR. Run by hand after changing the icon.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

// Draws on a canvas of 256 by 256 units, which the caller scales to the wanted size. Later shapes
// cover earlier ones, so the order of the calls matters.
static void drawIcon(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1d, 0x5c, 0x96));
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    QPen arc(Qt::white, 14, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    p.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock: each arc
    // runs from 45 to 135 degrees, centred above (128, 118).
    for (qreal r : {30.0, 56.0, 82.0})
        p.drawArc(QRectF(128 - r, 118 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);

    // Without this the filled shapes below would get the arcs' 14-unit white outline.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(128, 118), 10, 10);
    p.drawRoundedRect(QRectF(48, 136, 160, 76), 14, 14);
    p.setBrush(QColor(0x2d, 0x3e, 0x50));
    p.drawRoundedRect(QRectF(64, 150, 84, 48), 6, 6);
    p.setBrush(QColor(0x3c, 0xc3, 0x5a));
    p.drawEllipse(QPointF(176, 162), 9, 9);
    p.setBrush(QColor(0xf0, 0xa0, 0x20));
    p.drawEllipse(QPointF(176, 186), 9, 9);
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vyr_render_icons OUTPUT_DIR\n");
        return 2;
    }
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, and the corners outside the rounded square are never
        // painted.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // At size 16 the factor is 0.0625, so the 14-unit arcs become 0.875 pixels wide.
        painter.scale(size / 256.0, size / 256.0);
        drawIcon(painter);
        painter.end();
        const QString path =
            QStringLiteral("%1/vyr_config-%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

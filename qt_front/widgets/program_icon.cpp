/*
 * Builds the program icon once, from PNG resources of 16 to 256 pixels, and hands out copies.
 */
#include "program_icon.h"

namespace vyr {

QIcon programIcon()
{
    static const QIcon icon = [] {
        QIcon made;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            made.addFile(QStringLiteral(":/vyr/icons/vyr_config-%1.png").arg(size), QSize(size, size));
        return made;
    }();
    return icon;
}

} // namespace vyr

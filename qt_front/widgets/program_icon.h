// The program icon (icon resource 128): window icons and the About box.
#pragma once

#include <QIcon>

namespace vyr {

QIcon programIcon();

} // namespace vyr

// The padlock a locked terminal's row carries in the device list.
#pragma once

#include <QIcon>

namespace vyr {

QIcon lockIcon();

} // namespace vyr

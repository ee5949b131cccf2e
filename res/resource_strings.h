// The program's string resources.
#pragma once

namespace vyr {

// String 101: the About item of the device list window's system menu.
inline constexpr int kAboutMenuStringId = 101;

// The string with that number (UTF-8), or nullptr when the program has none.
const char* resourceString(int id);

} // namespace vyr

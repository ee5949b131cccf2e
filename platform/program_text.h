// The program's arguments and console text in UTF-8 on every system: on
// Windows main()'s argv is in the ANSI code page, which loses every character
// outside it (a Chinese folder name), so the arguments are taken from the
// wide-character command line, and the console is told to show UTF-8.
#pragma once

#include <string>
#include <vector>

namespace vyr::platform {

// argv[1..] as UTF-8 texts (argv itself on Linux).
std::vector<std::string> programArguments(int argc, char** argv);

} // namespace vyr::platform

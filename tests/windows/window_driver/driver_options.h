// What window_driver.exe is told on its command line (--name=VALUE options;
// the rest is GoogleTest's).
#pragma once

#include <string>
#include <vector>

namespace vyr::window_driver {

struct DriverOptions {
    std::wstring program;               // Vyr_Config.exe
    std::wstring folder;                // each case works in a folder of its own below this
    std::vector<std::string> terminals; // the played terminals' addresses
    std::string locked;                 // the one of them that has a password
    std::wstring passwordFile;          // holds that password
    std::wstring terminalLog;           // vyr_terminal's standard output
    // Instead of the cases: start the program, Search, and leave it so on the
    // screen for a picture; this file is written once it is so.
    std::wstring posedFile;
    // What is posed: "search" (the window after Search), "editor" (the editor
    // of the first listed terminal), "new-config" (the editor of New Config),
    // "about" (the About box), "password" (the locked terminal's question).
    std::string pose = "search";
    // Instead of the cases: start the program this many times and print how
    // long each took until its window was shown.
    int measureStarts = 0;
};

// Reads the options of argv[1..argc) into `options`; false with `error` said.
bool readDriverOptions(int argc, char** argv, DriverOptions& options, std::string& error);

// The options the cases run with.
DriverOptions& driverOptions();

} // namespace vyr::window_driver

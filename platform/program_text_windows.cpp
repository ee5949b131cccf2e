/*
 * Switches the console to UTF-8, then splits the process's wide command line and converts each
 * argument after the program's name.
 */
#include "program_text.h"

#include "utf8_text.h"

#include <windows.h>
#include <shellapi.h>

namespace vyr::platform {

std::vector<std::string> programArguments(int argc, char** argv)
{
    // What the programs print is UTF-8, as on Linux.
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // When the split fails, main()'s own argv is used, in whatever code page it came.
    if (wide == nullptr)
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8FromWide(wide[i]));
    // CommandLineToArgvW returns one block for the array and its strings, so a single LocalFree
    // releases it, after the last conversion.
    LocalFree(wide);
    return arguments;
}

} // namespace vyr::platform

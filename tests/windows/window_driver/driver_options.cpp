/*
 * Turns the command line into DriverOptions and checks that the chosen run has what it needs. Each
 * argument is matched against the known --name=VALUE forms and stored, converted to a wide string
 * where it is a path; after the loop the options are judged together. GoogleTest must have taken
 * its own arguments out of argv before this, because anything unrecognised is an error.
 */
#include "driver_options.h"

#include "utf8_text.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace vyr::window_driver {

namespace {

// The "=" belongs to the prefix, so "--posed-file=x" does not match the name "pose". An empty
// value still counts as a match, and value is left alone when there is none.
bool readOption(const std::string& argument, const char* name, std::string& value)
{
    const std::string prefix = std::string("--") + name + "=";
    if (argument.compare(0, prefix.size(), prefix) != 0)
        return false;
    value = argument.substr(prefix.size());
    return true;
}

} // namespace

// Stops at the first bad argument, so on false the options may already be partly filled.
bool readDriverOptions(int argc, char** argv, DriverOptions& options, std::string& error)
{
    using platform::wideFromUtf8;
    std::string value;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (readOption(argument, "program", value)) {
            options.program = wideFromUtf8(value);
        } else if (readOption(argument, "folder", value)) {
            options.folder = wideFromUtf8(value);
        } else if (readOption(argument, "locked", value)) {
            options.locked = value;
        } else if (readOption(argument, "password-file", value)) {
            options.passwordFile = wideFromUtf8(value);
        } else if (readOption(argument, "terminal-log", value)) {
            options.terminalLog = wideFromUtf8(value);
        } else if (readOption(argument, "posed-file", value)) {
            options.posedFile = wideFromUtf8(value);
        } else if (readOption(argument, "pose", value)) {
            static const char* const poses[] = {"search", "editor", "new-config", "about", "password"};
            if (std::find(std::begin(poses), std::end(poses), value) == std::end(poses)) {
                error = "--pose: '" + value + "' is none of search, editor, new-config, about, password";
                return false;
            }
            options.pose = value;
        } else if (readOption(argument, "measure-start", value)) {
            options.measureStarts = std::atoi(value.c_str());
            // atoi gives 0 for text that is no number, so the lower bound rejects "abc" as well as
            // "0".
            if (options.measureStarts < 1 || options.measureStarts > 100) {
                error = "--measure-start: '" + value + "' is not a count from 1 to 100";
                return false;
            }
        } else if (readOption(argument, "terminals", value)) {
            // Empty items are skipped: "A,,B" is cut at 1 and 2 and yields A and B. When no comma
            // is left, min() takes the end of the text, and start then passes it and ends the
            // loop.
            for (std::size_t start = 0; start <= value.size();) {
                const std::size_t comma = std::min(value.find(',', start), value.size());
                if (comma > start)
                    options.terminals.push_back(value.substr(start, comma - start));
                start = comma + 1;
            }
        } else {
            error = "unknown argument '" + argument + "'";
            return false;
        }
    }
    // Measuring wins when both are asked for, as in main(). It needs only the program and folder,
    // posing also needs terminals, and the test cases need everything checked here.
    const bool measuring = options.measureStarts > 0, posing = !options.posedFile.empty();
    const bool testing = !measuring && !posing;
    if (options.program.empty() || options.folder.empty() || (!measuring && options.terminals.empty()) ||
        (testing &&
         (options.locked.empty() || options.passwordFile.empty() || options.terminalLog.empty()))) {
        error = "usage: window_driver --program=EXE --folder=DIR --terminals=A,B,C --locked=B "
                "--password-file=FILE --terminal-log=FILE [gtest options]\n"
                "       window_driver --program=EXE --folder=DIR --terminals=A,B,C --posed-file=FILE\n"
                "               [--pose=search|editor|new-config|about|password --locked=B]\n"
                "       window_driver --program=EXE --folder=DIR --measure-start=COUNT";
        return false;
    }
    if (posing && options.pose == "password" && options.locked.empty()) {
        error = "--pose=password: --locked names the terminal that asks";
        return false;
    }
    return true;
}

DriverOptions& driverOptions()
{
    // One object for the whole process: main() fills it before the cases run and read it.
    static DriverOptions options;
    return options;
}

} // namespace vyr::window_driver

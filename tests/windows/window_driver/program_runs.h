// What window_driver.exe does instead of its cases: the window posed for a
// picture, and the program's start-up timed.
#pragma once

#include "driver_options.h"

namespace vyr::window_driver {

// Starts the program, clicks Search, waits until every terminal is listed,
// opens what --pose names over it (nothing for "search"), writes that
// window's place on the screen ("LEFT TOP WIDTH HEIGHT") to the posed file
// and leaves the program running. The exit status.
int poseAfterSearch(const DriverOptions& options);

// Starts the program `measureStarts` times, each until its window captioned
// "Vyr_Config" is shown, and prints each time and their median. The exit status.
int measureStart(const DriverOptions& options);

} // namespace vyr::window_driver

// vyrctl's commands on the fleet engine.
#pragma once

#include "cli_options.h"

#include <cstdio>

namespace vyr::cli {

// Runs one parsed command line; the exit status. Data goes to `out`,
// progress and problems to `err`.
int runCommand(const Options& options, std::FILE* out, std::FILE* err);

// Asks a running command to stop (the SIGINT handler calls it): terminals not
// yet started are left alone.
void requestCancel();

} // namespace vyr::cli

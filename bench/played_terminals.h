// What the benchmarks that play terminals share: the check that they run in a
// private network namespace, and starting vyr_terminal (or another helper
// process that says "ready") and stopping it. played_terminals.cpp on Linux,
// played_terminals_windows.cpp on Windows.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vyr::bench {

// Whether only loopback is up, as in a private network namespace: a benchmark
// that searches or plays terminals refuses to run anywhere else.
bool onlyLoopbackIsUp();

// Starts `program` with these arguments and waits for the "ready" line on
// its standard output; a program that does not start ends the benchmark.
pid_t startUntilReady(const std::string& program, const std::vector<std::string>& arguments);

// startUntilReady for vyr_terminal.
pid_t startPlayedTerminals(const std::string& program, const std::vector<std::string>& arguments);

// The running program's own file, to start it again as a helper.
std::string thisProgram(const char* argv0);

// Stops a process started above (SIGTERM on Linux) and waits for its end.
void stopProcess(pid_t process);

} // namespace vyr::bench

// What the benchmarks that play terminals share: the check that they run in a
// private network namespace, and starting vyr_terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vyr::bench {

// Whether only loopback is up, as in a private network namespace: a benchmark
// that searches or plays terminals refuses to run anywhere else.
bool onlyLoopbackIsUp();

// Starts `program` (vyr_terminal) with these arguments and waits for its
// "ready" line; a terminal that does not start ends the benchmark.
pid_t startPlayedTerminals(const std::string& program, const std::vector<std::string>& arguments);

} // namespace vyr::bench

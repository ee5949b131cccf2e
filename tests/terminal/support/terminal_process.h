// A vyr_terminal (or any) child process for tests: started with posix_spawn,
// its output in files, stopped and reaped within bounded waits.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vyr::testing_support {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills and reaps a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] with these arguments; stdout and stderr go to files in
    // outputDir. False (and why in error()) when it cannot be started.
    bool start(const std::vector<std::string>& argv, const std::string& outputDir);

    // Waits until stdout holds `text`; false after `limit` or when the child ended.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit);

    // SIGTERM (or the given signal), then the exit status within `limit`; -1
    // when it had to be killed, 128+n when a signal n ended it.
    int stop(int signal = 15, std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // The exit status once it has ended by itself within `limit`, else -1.
    int waitExit(std::chrono::milliseconds limit);

    int pid() const { return pid_; }
    std::string output() const;
    std::string errors() const;
    const std::string& error() const { return error_; }

private:
    int pid_ = -1;
    std::string out_, err_, error_;
};

// A fresh directory under /tmp, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);

// The path of vyr_terminal, given by CMake.
const char* terminalProgram();

} // namespace vyr::testing_support

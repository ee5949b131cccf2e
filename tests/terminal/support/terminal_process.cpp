/*
 * Runs a child process with its stdout and stderr sent to two files, and polls those files and the
 * child's status until a deadline. start sets pid_ and the method that reaps the child sets it
 * back to -1, so pid_ > 0 means a child is still to be waited for. output and errors read the
 * files afresh at each call, so they work both while the child runs and after it has ended.
 */
#include "terminal_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace vyr::testing_support {

namespace {

// An exit code comes back as it is and a signal n as 128 + n, so SIGTERM (15) gives 143; a status
// that is neither gives -1.
int decodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* terminalProgram()
{
    return VYR_TERMINAL_PATH;
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0)
        stop(SIGKILL, std::chrono::milliseconds(2000));
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& outputDir)
{
    // The process id together with the serial keeps the file names apart when several children
    // share outputDir.
    static int serial = 0;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++serial);
    out_ = outputDir + "/child-" + tag + ".out";
    err_ = outputDir + "/child-" + tag + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers borrow the strings of argv, which outlive the spawn call; the list must end
    // with a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawnp returns the error number itself, so strerror takes rc and not errno.
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error_ = "cannot start " + argv[0] + ": " + std::strerror(rc);
        // After a failed spawn the value of pid_ is unspecified; -1 keeps stop and the destructor
        // from signalling a foreign process.
        pid_ = -1;
        return false;
    }
    return true;
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (output().find(text) != std::string::npos)
            return true;
        int status = 0;
        // This reaps the child and drops its exit status, so a later waitExit gives -1. The file
        // is read once more because the text may have come between the last look and the end.
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return output().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int ChildProcess::waitExit(std::chrono::milliseconds limit)
{
    if (pid_ <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        const int r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return decodeStatus(status);
        }
        if (r < 0) {
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

int ChildProcess::stop(int signal, std::chrono::milliseconds limit)
{
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, signal);
    // waitExit clears pid_ once the child is reaped. A pid_ still above 0 afterwards therefore
    // means a timeout, which the -1 alone could not tell from a failed wait.
    const int pid = pid_;
    const int status = waitExit(limit);
    if (pid_ > 0) { // it did not end in time
        ::kill(pid, SIGKILL);
        int s = 0;
        ::waitpid(pid, &s, 0);
        pid_ = -1;
        return -1;
    }
    return status;
}

std::string ChildProcess::output() const
{
    return readFile(out_);
}
std::string ChildProcess::errors() const
{
    return readFile(err_);
}

TempDir::TempDir()
{
    // mkdtemp writes the name into this array, so it cannot be a literal; when it fails, path_
    // stays empty and the destructor removes nothing.
    char tmpl[] = "/tmp/vyr_test_XXXXXX";
    if (::mkdtemp(tmpl))
        path_ = tmpl;
}

TempDir::~TempDir()
{
    if (!path_.empty())
        std::system(("rm -rf '" + path_ + "'").c_str());
}

} // namespace vyr::testing_support

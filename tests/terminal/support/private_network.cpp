/*
 * Decides once per process whether network tests may run, and moves the process into its own
 * network namespace if so. The interface check comes first, so a program on a real network is
 * turned away before anything changes. The shell helper runs commands that inherit the namespace.
 */
#include "private_network.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vyr::testing_support {

namespace {

// Returns the names each followed by a space, or an empty string if there are none. An interface
// is listed once per address, hence the search for duplicates. A failed listing gives a non-empty
// text, so it counts as not private.
std::string upInterfacesBesidesLoopback()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return "getifaddrs failed";
    std::string names;
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if ((i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK) &&
            names.find(std::string(i->ifa_name) + " ") == std::string::npos)
            names += std::string(i->ifa_name) + " ";
    ::freeifaddrs(list);
    return names;
}

bool bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the current flags first, so that setting IFF_UP leaves the others as they are.
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    req.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::string enterPrivateNetwork()
{
    // A static initializer runs once, so later calls get the same verdict and do not move to yet
    // another namespace.
    static const std::string verdict = []() -> std::string {
        const std::string up = upInterfacesBesidesLoopback();
        if (!up.empty())
            return "not inside a private network namespace (interfaces up: " + up +
                   "); run the tests with scripts/netns-run, which keeps them off every real network";
        // Moves just the calling thread; threads started later inherit the new namespace, earlier
        // ones stay behind.
        if (::unshare(CLONE_NEWNET) != 0)
            return std::string("cannot make a network namespace of its own: ") + std::strerror(errno);
        // Loopback is down in a new namespace, so local traffic would fail without this.
        if (!bringLoopbackUp())
            return std::string("cannot bring loopback up in the test's namespace: ") + std::strerror(errno);
        return {};
    }();
    return verdict;
}

int shell(const std::string& command)
{
    // A command ended by a signal has no exit status and gives -1.
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace vyr::testing_support

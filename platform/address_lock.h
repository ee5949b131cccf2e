// A lock named by a text, held by one process at a time until it lets go or
// ends: an abstract local socket on Linux (it belongs to the network
// namespace, so each test namespace has its own), a named mutex on Windows.
#pragma once

#include <cstdint>
#include <string>

namespace vyr::platform {

class NamedLock {
public:
    NamedLock() = default;
    ~NamedLock();
    NamedLock(NamedLock&& other) noexcept;
    NamedLock& operator=(NamedLock&& other) noexcept;

    enum class Result { Taken, HeldElsewhere, Failed };
    // Takes the lock called `name`; on Failed `error` says why.
    Result take(const std::string& name, std::string& error);

private:
    void release();
    std::intptr_t handle_ = -1;
};

} // namespace vyr::platform

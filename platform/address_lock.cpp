// What a named lock does the same on every system: it lets go when it goes,
// and moving it hands the hold over. Taking and letting go are per system.
#include "address_lock.h"

#include <utility>

namespace vyr::platform {

NamedLock::~NamedLock()
{
    release();
}

NamedLock::NamedLock(NamedLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept
{
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

} // namespace vyr::platform

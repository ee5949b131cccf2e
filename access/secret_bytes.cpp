/*
 * Holds secret bytes in a heap buffer with one owner, zeroed through wipe() before it is freed.
 * Destruction and move assignment both go through wipe().
 */
#include "secret_bytes.h"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace vyr {

namespace {

void zero(void* bytes, std::size_t size)
{
    if (bytes && size)
        sodium_memzero(bytes, size); // not optimised away, unlike memset before a free
}

} // namespace

SecretBytes::SecretBytes(std::string_view bytes) : m_bytes(new char[bytes.size() + 1]), m_size(bytes.size())
{
    std::memcpy(m_bytes.get(), bytes.data(), bytes.size());
    m_bytes[bytes.size()] = '\0';
}

SecretBytes::~SecretBytes()
{
    wipe();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_bytes(std::move(other.m_bytes)), m_size(std::exchange(other.m_size, 0))
{
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        // The old buffer is zeroed first, since moving the pointer in would free it with its
        // contents intact.
        wipe();
        m_bytes = std::move(other.m_bytes);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecretBytes SecretBytes::copy() const
{
    return SecretBytes(std::string_view(c_str(), m_size));
}

const char* SecretBytes::c_str() const
{
    return m_bytes ? m_bytes.get() : "";
}

void SecretBytes::wipe()
{
    // The size plus one covers the closing zero byte. Afterwards the object is empty, so wiping it
    // again does nothing.
    if (m_bytes)
        zero(m_bytes.get(), m_size + 1);
    m_bytes.reset();
    m_size = 0;
}

} // namespace vyr

// A password while the program holds it: bytes in memory of their own, zeroed
// when they go. Not copyable by accident; copy() says so where a second holder
// is needed (the keyring write beside the library call).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace vyr {

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::string_view bytes);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    SecretBytes copy() const;
    // The bytes, ended by a zero byte (never null).
    const char* c_str() const;
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void wipe();

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
};

} // namespace vyr

// A password while the program holds it: bytes in memory of their own, zeroed
// when they go. Not copyable by accident; copy() says so where a second holder
// is needed (the keyring write beside the library call).
#pragma once

#include <QString>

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

// Takes a typed password out of `text` as UTF-8 and zeroes the text. A text
// taken from a line edit shares its buffer with the edit, so the edit's copy
// is zeroed with it; the caller then clears the edit.
SecretBytes takeSecret(QString& text);

// Zeroes a text's characters where it owns them on the heap, then empties it.
void wipeText(QString& text);

// A secret as text, for a keyring that stores texts; wipe it after use.
QString secretText(const SecretBytes& secret);

} // namespace vyr

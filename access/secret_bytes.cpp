#include "secret_bytes.h"

#include <QByteArray>

#include <cstring>
#include <string.h> // explicit_bzero
#include <utility>

namespace vyr {

namespace {

void zero(void* bytes, std::size_t size)
{
    if (bytes && size)
        explicit_bzero(bytes, size); // not optimised away, unlike memset before a free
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
    if (m_bytes)
        zero(m_bytes.get(), m_size + 1);
    m_bytes.reset();
    m_size = 0;
}

void wipeText(QString& text)
{
    // A text with no heap buffer of its own (empty, or a literal) has nothing to zero.
    if (text.data_ptr().isMutable())
        zero(const_cast<QChar*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

SecretBytes takeSecret(QString& text)
{
    QByteArray utf8 = text.toUtf8();
    SecretBytes secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    zero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    wipeText(text);
    return secret;
}

QString secretText(const SecretBytes& secret)
{
    return QString::fromUtf8(secret.c_str(), static_cast<qsizetype>(secret.size()));
}

} // namespace vyr

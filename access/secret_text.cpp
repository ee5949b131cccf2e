#include "secret_text.h"

#include <QByteArray>

#include <sodium.h>

namespace vyr {

void wipeText(QString& text)
{
    // A text with no heap buffer of its own (empty, or a literal) has nothing to zero.
    if (text.data_ptr().isMutable() && !text.isEmpty())
        sodium_memzero(const_cast<QChar*>(text.constData()),
                       static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

SecretBytes takeSecret(QString& text)
{
    QByteArray utf8 = text.toUtf8();
    SecretBytes secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!utf8.isEmpty())
        sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    wipeText(text);
    return secret;
}

QString secretText(const SecretBytes& secret)
{
    return QString::fromUtf8(secret.c_str(), static_cast<qsizetype>(secret.size()));
}

} // namespace vyr

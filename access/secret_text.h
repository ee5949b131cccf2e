// A password while it is a Qt text: taken out of a line edit's text, or made
// a text for a keyring that stores texts. The text's own buffer is zeroed.
#pragma once

#include "secret_bytes.h"

#include <QString>

namespace vyr {

// Takes a typed password out of `text` as UTF-8 and zeroes the text. A text
// taken from a line edit shares its buffer with the edit, so the edit's copy
// is zeroed with it; the caller then clears the edit.
SecretBytes takeSecret(QString& text);

// Zeroes a text's characters where it owns them on the heap, then empties it.
void wipeText(QString& text);

// A secret as text, for a keyring that stores texts; wipe it after use.
QString secretText(const SecretBytes& secret);

} // namespace vyr

// Password edits: what they hold leaves them as UTF-8 in a SecretBytes, and
// every copy made on the way (the wide text the edit hands out, the edit's own
// buffer) is overwritten before it is let go.
#pragma once

#include "secret_bytes.h"

#include <windows.h>

namespace vyr::win32 {

// The edit's text as UTF-8; the edit is emptied (see wipeEdit).
SecretBytes takeEditSecret(HWND edit);
// Puts `secret` into the edit (a password typed before, offered again).
void putEditSecret(HWND edit, const SecretBytes& secret);
// Overwrites the edit's text in place with as many blanks, then empties it,
// so the characters do not stay behind in the edit's freed buffer.
void wipeEdit(HWND edit);
// Whether two edits hold the same text, compared without a copy that stays.
bool editsMatch(HWND first, HWND second);

} // namespace vyr::win32

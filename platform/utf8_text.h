// UTF-8 and the wide-character (UTF-16) text of the Windows API. The programs
// keep every text in UTF-8 and convert only at the system's edge, never
// through the ANSI code page, so a name reads the same on Linux and Windows.
#pragma once

#if defined(_WIN32)

#include <string>
#include <string_view>

namespace vyr::platform {

// Invalid UTF-8 becomes U+FFFD, as the system's converter does.
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);
// A Windows error code (GetLastError, WSAGetLastError) as a UTF-8 sentence.
std::string systemErrorText(unsigned long code);

} // namespace vyr::platform

#endif

/*
 * Moves passwords between edit controls and SecretBytes, converting between UTF-16 and UTF-8, and
 * compares or erases what the edits hold. The wide copies sit in a buffer that zeroes itself at
 * scope end. Taking a secret also wipes its edit, so a second take finds nothing.
 */
#include "secret_edit.h"

#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::win32 {
namespace {

// A wide buffer that is zeroed when it goes.
class WipedWide {
public:
    // One extra unit holds the terminator, so length 0 still gives a valid empty string.
    explicit WipedWide(std::size_t length) : m_chars(length + 1, L'\0') {}
    // SecureZeroMemory is not optimised away, as a plain memset just before the memory is freed
    // could be.
    ~WipedWide() { SecureZeroMemory(m_chars.data(), m_chars.size() * sizeof(wchar_t)); }
    WipedWide(const WipedWide&) = delete;
    WipedWide& operator=(const WipedWide&) = delete;
    wchar_t* data() { return m_chars.data(); }
    // Counts the terminator, as GetWindowTextW expects of its size argument.
    int capacity() const { return static_cast<int>(m_chars.size()); }

private:
    std::vector<wchar_t> m_chars;
};

// The edit's text in a buffer that is wiped; its length in `length`.
int readEdit(HWND edit, WipedWide& into)
{
    return GetWindowTextW(edit, into.data(), into.capacity());
}

} // namespace

SecretBytes takeEditSecret(HWND edit)
{
    if (!edit)
        return SecretBytes();
    WipedWide wide(static_cast<std::size_t>(GetWindowTextLengthW(edit)));
    const int length = readEdit(edit, wide);
    SecretBytes secret;
    // An empty edit skips the conversion, because WideCharToMultiByte fails on a length of 0.
    if (length > 0) {
        // The explicit length leaves the terminator out of the size: "é1" is 2 units and gives 3
        // bytes.
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
        std::vector<char> utf8(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), size, nullptr, nullptr);
        secret = SecretBytes(std::string_view(utf8.data(), utf8.size()));
        SecureZeroMemory(utf8.data(), utf8.size());
    }
    wipeEdit(edit);
    return secret;
}

void putEditSecret(HWND edit, const SecretBytes& secret)
{
    if (!edit)
        return;
    const int size = static_cast<int>(secret.size());
    // The same zero-length rule applies here; an empty secret ends up as empty text.
    const int length = size ? MultiByteToWideChar(CP_UTF8, 0, secret.c_str(), size, nullptr, 0) : 0;
    WipedWide wide(static_cast<std::size_t>(length));
    if (length)
        MultiByteToWideChar(CP_UTF8, 0, secret.c_str(), size, wide.data(), length);
    SetWindowTextW(edit, wide.data());
    // Puts the caret after the last character, with nothing selected.
    SendMessageW(edit, EM_SETSEL, length, length);
}

void wipeEdit(HWND edit)
{
    if (!edit)
        return;
    const int length = GetWindowTextLengthW(edit);
    if (length > 0) {
        // A text of the same length lands in the same buffer.
        std::wstring blanks(static_cast<std::size_t>(length), L' ');
        SetWindowTextW(edit, blanks.c_str());
    }
    SetWindowTextW(edit, L"");
    SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
}

bool editsMatch(HWND first, HWND second)
{
    const int length = GetWindowTextLengthW(first);
    if (length != GetWindowTextLengthW(second))
        return false;
    WipedWide one(static_cast<std::size_t>(length));
    WipedWide two(static_cast<std::size_t>(length));
    const int read = readEdit(first, one);
    // Two empty edits match, since comparing 0 characters gives 0.
    return read == readEdit(second, two) && std::wmemcmp(one.data(), two.data(), static_cast<std::size_t>(read)) == 0;
}

} // namespace vyr::win32

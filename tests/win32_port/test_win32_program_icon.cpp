// The program icon as Windows loads it from Vyr_Config.exe's resources: the
// icon file made from res/icons at build time (PNG images in an icon) goes
// through the resource compiler and comes out at every size the desktop asks.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kProgramIconId = 128;

// Gives the pixel size of a loaded icon, or 0 by 0 if the system cannot describe it, which fails
// the size checks of the caller.
SIZE iconSize(HICON icon)
{
    ICONINFO info{};
    if (!GetIconInfo(icon, &info))
        return {0, 0};
    BITMAP bitmap{};
    // An icon without a colour bitmap keeps two masks stacked in hbmMask, so its height counts
    // double: a 32 x 32 icon has a 32 x 64 mask.
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    // GetIconInfo makes new bitmaps that the caller must delete. The dimensions were copied out
    // before.
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    return {bitmap.bmWidth, info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2};
}

TEST(Win32ProgramIcon, LoadsAtTheSizesTheDesktopAsksFor)
{
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId),
                                                   IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << "error " << GetLastError();
        const SIZE loaded = iconSize(icon);
        EXPECT_EQ(loaded.cx, size);
        EXPECT_EQ(loaded.cy, size);
        DestroyIcon(icon);
    }
}

TEST(Win32ProgramIcon, TheVersionResourceCarriesTheProjectsVersion)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    // The pointers VerQueryValueW returns below point into this buffer, so it must outlive them.
    std::vector<unsigned char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The major number is in the high word and the minor in the low one: 1.10 is stored as
    // 0x0001000A.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), VYR_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), VYR_VERSION_MINOR);
    wchar_t* name = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                               reinterpret_cast<void**>(&name), &length));
    EXPECT_STREQ(name, L"Vyr_Config.exe");
}

} // namespace

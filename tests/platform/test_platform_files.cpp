// Files by UTF-8 path on both systems (run under Wine for Windows): folders and
// names with Chinese characters and spaces, the atomic replace, and what a
// crash or a planted temporary file leaves behind.
#include "files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using vyr::platform::FileBytes;

std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path fromUtf8(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class PlatformFiles : public testing::Test {
protected:
    void SetUp() override
    {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root = fs::temp_directory_path() / fromUtf8("vyr 平台 " + std::to_string(stamp));
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

TEST_F(PlatformFiles, ChineseNamesWithSpacesAreMadeReplacedAndReadBack)
{
    const std::string folder = utf8(root / fromUtf8("配置 文件夹") / fromUtf8("子 目录"));
    ASSERT_TRUE(vyr::platform::makeDirectories(folder));
    EXPECT_TRUE(fs::is_directory(fromUtf8(folder)));
    EXPECT_TRUE(vyr::platform::makeDirectories(folder)); // already there: fine

    const std::string path = utf8(fromUtf8(folder) / fromUtf8("车牌 config.xml"));
    EXPECT_EQ(vyr::platform::readFile(path, 1024).status, FileBytes::Missing);
    ASSERT_EQ(vyr::platform::replaceFile(path, bytesOf("first 京A12345")), "");
    ASSERT_EQ(vyr::platform::replaceFile(path, bytesOf("second 沪B67890")), "");
    const FileBytes read = vyr::platform::readFile(path, 1024);
    ASSERT_EQ(read.status, FileBytes::Read) << read.error;
    EXPECT_EQ(read.bytes, "second 沪B67890");
    // Nothing of the replace is left beside the file.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fromUtf8(folder)))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(PlatformFiles, AStaleTemporaryFromACrashIsReplacedNotAppendedTo)
{
    ASSERT_TRUE(vyr::platform::makeDirectories(utf8(root)));
    const std::string path = utf8(root / "terminal.state");
    {
        // What a save killed on the way leaves: a longer temporary file.
        std::FILE* stale = vyr::platform::openFile(utf8(root / ".terminal.state.tmp"), "wb");
        ASSERT_NE(stale, nullptr);
        std::fputs("a much longer stale text from before the crash", stale);
        std::fclose(stale);
    }
    ASSERT_EQ(vyr::platform::replaceFile(path, bytesOf("new")), "");
    EXPECT_EQ(vyr::platform::readFile(path, 1024).bytes, "new");
    EXPECT_FALSE(fs::exists(root / ".terminal.state.tmp"));
}

TEST_F(PlatformFiles, AReplaceThatCannotBeMadeLeavesTheOldFile)
{
    ASSERT_TRUE(vyr::platform::makeDirectories(utf8(root)));
    const std::string path = utf8(root / "config.xml");
    ASSERT_EQ(vyr::platform::replaceFile(path, bytesOf("old")), "");
    // A folder where the temporary file would go: the replace must fail whole.
    fs::create_directory(root / ".config.xml.tmp");
    fs::create_directory(root / ".config.xml.tmp" / "in the way");
    EXPECT_NE(vyr::platform::replaceFile(path, bytesOf("new")), "");
    EXPECT_EQ(vyr::platform::readFile(path, 1024).bytes, "old");
}

TEST_F(PlatformFiles, ReadRefusesWhatIsLargerThanAskedOrNoFile)
{
    ASSERT_TRUE(vyr::platform::makeDirectories(utf8(root)));
    const std::string path = utf8(root / "big");
    ASSERT_EQ(vyr::platform::replaceFile(path, bytesOf(std::string(100, 'x'))), "");
    EXPECT_EQ(vyr::platform::readFile(path, 99).status, FileBytes::TooLarge);
    EXPECT_EQ(vyr::platform::readFile(path, 100).status, FileBytes::Read);
    EXPECT_EQ(vyr::platform::readFile(utf8(root), 100).status, FileBytes::TooLarge); // a folder
}

} // namespace

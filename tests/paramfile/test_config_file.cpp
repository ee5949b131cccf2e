/*
 * Checks loading and saving of config.xml on real files: which status each kind of unusable input
 * gives, and that a save either replaces the whole file or leaves the old one. Every test works in
 * a temporary directory of its own, and several count its entries after a save to catch a leftover
 * temporary file. Two tests fork: one child saves under a file size limit, others are killed while
 * they save. The parent then judges by the exit status or by what is left on disk.
 */
#include "config_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vyr::paramfile;

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string;
        // afterwards it holds the directory's real name.
        std::string pattern = (fs::temp_directory_path() / "vyr_paramfile_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "config.xml").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the caller goes on.
    void write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string read() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Only config.xml itself: no temporary file left behind.
    std::size_t filesInDirectory() const
    {
        // Counts direct entries of any kind, so a subdirectory counts as one and its contents do
        // not count.
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(ConfigFile, MissingFileCannotBeOpened)
{
    EXPECT_EQ(loadConfigFile(path_).status, LoadStatus::OpenError);
    EXPECT_STREQ(loadFailureMessage(LoadStatus::OpenError), "Open File[config.xml] Error!");
}

TEST_F(ConfigFile, EmptyFileHasNoSize)
{
    // A file of zero bytes is a failure with its own status, not a load that gives empty text.
    write("");
    EXPECT_EQ(loadConfigFile(path_).status, LoadStatus::SizeError);
    EXPECT_STREQ(loadFailureMessage(LoadStatus::SizeError), "Read File Size Error!");
}

TEST_F(ConfigFile, DirectoryInItsPlaceCannotBeRead)
{
    // A directory can be opened for reading on Linux but not read as a file, so the failure shows
    // at the read and not at the open.
    fs::create_directory(path_);
    EXPECT_EQ(loadConfigFile(path_).status, LoadStatus::ReadError);
    EXPECT_STREQ(loadFailureMessage(LoadStatus::ReadError), "Read Find Error!");
}

TEST_F(ConfigFile, FileLargerThanTheCapIsNotRead)
{
    // The cap is inclusive: 2000 bytes are refused at 1999 and loaded at 2000. Blanks alone load,
    // so the loader does not judge the content as XML.
    write(std::string(2000, ' '));
    EXPECT_EQ(loadConfigFile(path_, 1999).status, LoadStatus::FormatError);
    EXPECT_EQ(loadConfigFile(path_, 2000).status, LoadStatus::Loaded);
    EXPECT_STREQ(loadFailureMessage(LoadStatus::FormatError), "File Format Error!");
}

TEST_F(ConfigFile, LoadGivesEveryByteIncludingZeros)
{
    // The length is given because the literal holds a zero byte that would end it early: four
    // bytes of markup, the zero, 0xFF, CR and LF make 8.
    const std::string bytes = std::string("<a/>\0\xFF\r\n", 8);
    write(bytes);
    const LoadedFile loaded = loadConfigFile(path_);
    EXPECT_EQ(loaded.status, LoadStatus::Loaded);
    EXPECT_EQ(loaded.text, bytes);
}

TEST_F(ConfigFile, SaveCreatesThenReplacesTheFileWithExactlyTheText)
{
    // The first text is longer than the second, so a save that overwrote in place without cutting
    // the file would leave a tail behind "second".
    ASSERT_TRUE(saveConfigFile("first, longer text", path_).ok);
    const SaveResult second = saveConfigFile("second", path_);
    EXPECT_TRUE(second.ok) << second.error;
    EXPECT_EQ(read(), "second");
    EXPECT_EQ(loadConfigFile(path_).text, "second");
    EXPECT_EQ(filesInDirectory(), 1u);
}

TEST_F(ConfigFile, NewFileGetsTheUsualPermissions)
{
    // The umask is fixed so that the result does not depend on who runs the test: 0666 without 022
    // is 0644.
    const mode_t old = ::umask(022);
    ASSERT_TRUE(saveConfigFile("x", path_).ok);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ConfigFile, ReplacedFileKeepsItsPermissions)
{
    // A file made private (it holds the Wi-Fi and dial-up passwords) stays private.
    const mode_t old = ::umask(022);
    write("old");
    // With the umask at 022 a new file would get 0644, so finding 0600 after the save shows that
    // the mode was taken from the old file.
    ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
    const SaveResult saved = saveConfigFile("new", path_);
    ::umask(old);
    ASSERT_TRUE(saved.ok) << saved.error;
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read(), "new");
}

TEST_F(ConfigFile, SaveThroughALinkReplacesWhatItPointsTo)
{
    // config.xml may be a link to a shared file: the save lands there, the link stays.
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    const fs::path target = shared / "depot.xml";
    std::ofstream(target, std::ios::binary) << "old";
    fs::create_symlink(target, path_);
    const SaveResult saved = saveConfigFile("new", path_);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(read(), "new");
    // A temporary file left beside the link's target would make this 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
}

TEST_F(ConfigFile, SaveIntoAMissingDirectoryFailsWithAReason)
{
    const SaveResult result = saveConfigFile("x", (dir_ / "no-such-dir" / "config.xml").string());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("No such file or directory"), std::string::npos) << result.error;
    const std::string message = saveFailureMessage(result);
    EXPECT_EQ(message.find("Success"), std::string::npos);
    // rfind from position 0 matches at the start or nowhere, so this is a prefix test; the reason
    // may follow the fixed words.
    EXPECT_EQ(message.rfind("Create config.xml Error!", 0), 0u) << message;
}

TEST_F(ConfigFile, FailedReplaceKeepsWhatWasThere)
{
    // A non-empty directory in the file's place cannot be renamed over.
    fs::create_directory(path_);
    std::ofstream((fs::path(path_) / "keep").string()) << "kept";
    const SaveResult result = saveConfigFile("new", path_);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(fs::is_directory(path_));
    // The one entry is the directory standing at config.xml; its "keep" file is not counted.
    EXPECT_EQ(filesInDirectory(), 1u) << "the temporary file was left behind";
}

TEST_F(ConfigFile, ShortWriteFailsAndTheOldFileSurvives)
{
    const std::string old = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><VariCfgSec />";
    write(old);
    // In a child limited to 16-byte files, writing the new text stops short.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write past
        // the limit fails with EFBIG and the save can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Of the 4096 bytes at most 16 fit, so a save that did not check for a short write would
        // put a cut file in place of the old one.
        const SaveResult result = saveConfigFile(std::string(4096, 'n'), path_);
        // _Exit leaves without running the test framework's cleanup or flushing buffers copied
        // from the parent.
        std::_Exit(result.ok ? 1 : result.error.find("write") != std::string::npos ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success; 2: failed for another reason";
    EXPECT_EQ(read(), old);
    EXPECT_EQ(filesInDirectory(), 1u);
}

// Names of the temporary files a save made beside config.xml, with their permissions.
std::vector<std::pair<std::string, unsigned>> temporaries(const fs::path& dir)
{
    std::vector<std::pair<std::string, unsigned>> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // The prefix alone decides, so names such as ".config.xml.bak" are listed too, while
        // config.xml itself is not.
        if (name.rfind(".config.xml.", 0) == 0) {
            struct stat st {};
            // A file may vanish between the listing and this call, since a save can be running in
            // a child; such a file is left out.
            if (::lstat(e.path().c_str(), &st) == 0)
                found.emplace_back(name, st.st_mode & 07777);
        }
    }
    return found;
}

TEST_F(ConfigFile, SavesKilledOnTheWayLeaveNoReadableCopyAndTheNextSaveRemovesThem)
{
    write("old");
    ::chmod(path_.c_str(), 0644);
    // Each round a child starts a large save and is killed while it writes;
    // each save first removes what the rounds before it left.
    const std::string large(32 * 1024 * 1024, 'p');
    // Names caught in earlier rounds, so that a leftover is not taken for the file of the save now
    // running.
    std::set<std::string> earlier;
    for (int round = 0; round < 4; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            saveConfigFile(large, path_);
            std::_Exit(0);
        }
        std::string caught;
        // Polls up to 20000 times with 100 microseconds between tries, so the child gets at least
        // two seconds to create its file.
        for (int i = 0; i < 20000 && caught.empty(); ++i) {
            for (const auto& [name, mode] : temporaries(dir_))
                if (!earlier.contains(name)) {
                    caught = name;
                    // The mode is checked at the first sighting, while the child is still writing;
                    // 077 covers the group's and the others' permissions.
                    EXPECT_EQ(mode & 077, 0u)
                        << name << " is readable by others while the passwords are written";
                }
            if (caught.empty())
                ::usleep(100);
        }
        ::kill(child, SIGKILL);
        // Waiting until the child is gone also means its descriptors are closed and its lock
        // released before the next round's save looks at the leftover.
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_FALSE(caught.empty()) << "the save was not caught on the way";
        earlier.insert(caught);
    }
    const auto stale = temporaries(dir_);
    // Four rounds may leave four files if nothing cleans up; with each save clearing the ones
    // before it, the last round's file alone can remain.
    EXPECT_LE(stale.size(), 1u) << "each save removes the copies killed saves left";
    for (const auto& [name, mode] : stale)
        EXPECT_EQ(mode & 077, 0u) << name;

    // Files of other names, and a save under way (it holds its file locked), stay.
    std::ofstream((dir_ / ".config.xml.bak").string()) << "mine";
    // This suffix has seven characters and "bak" has three, while Live01 below has six; the lock
    // is what has to protect that one.
    std::ofstream((dir_ / ".config.xml.ABCDEFG").string()) << "mine";
    const std::string underWay = (dir_ / ".config.xml.Live01").string();
    std::ofstream(underWay) << "partial";
    // A flock belongs to this opening of the file, so it also blocks the save in the same process,
    // which opens the file anew. It has to be held until the save returns.
    const int lock = ::open(underWay.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    const SaveResult result = saveConfigFile("new", path_);
    ::close(lock);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(read(), "new");
    std::set<std::string> left;
    for (const auto& t : temporaries(dir_))
        left.insert(t.first);
    // The exact set also shows that the last killed round's file is gone and that this save left
    // none of its own.
    EXPECT_EQ(left, (std::set<std::string>{".config.xml.bak", ".config.xml.ABCDEFG", ".config.xml.Live01"}));
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u); // the target's permissions once complete
}

} // namespace

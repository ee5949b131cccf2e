// The state file: a round trip keeps everything, anything that is not a whole
// state file of this terminal is refused, and a save replaces the file whole or
// not at all.
#include "state_file.h"

#include "field_text.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace vyr::terminal;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t kAddress = 0x7F000101;

TerminalState someState()
{
    vyr::wire::Identity id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(i * 17 + 3);
    TerminalState s = factoryState(kAddress, id);
    vyr::putFieldText(s.info.stBase.szDeviceNo, "4711");
    s.info.reserved2[10] = 0xEE; // reserved bytes are kept too
    s.lastSyncTime = "2017-03-05 08:04:09";
    s.resetCount = 3;
    s.appliedCount = 12;
    return s;
}

class StateDir : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vyr_terminal_state_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string path() const { return dir + "/" + stateFileName(kAddress); }
    Bytes fileBytes() const
    {
        std::ifstream in(path(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void writeFile(const Bytes& b) const
    {
        std::ofstream out(path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }

    std::string dir;
};

} // namespace

TEST(StateBytes, RoundTripKeepsEverything)
{
    const TerminalState s = someState();
    const Bytes b = serializeState(s);
    ASSERT_EQ(b.size(), kStateFileSize);
    std::string why;
    const auto back = parseState(b, kAddress, why);
    ASSERT_TRUE(back) << why;
    EXPECT_TRUE(*back == s);
}

TEST(StateBytes, EveryDamageIsRefused)
{
    const Bytes good = serializeState(someState());
    std::string why;
    for (std::size_t n = 0; n < good.size(); n += 7)
        EXPECT_FALSE(parseState(Bytes(good.begin(), good.begin() + n), kAddress, why)) << "short " << n;
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_FALSE(parseState(longer, kAddress, why));
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes flipped = good;
        flipped[i] ^= 0x10;
        ASSERT_FALSE(parseState(flipped, kAddress, why)) << "byte " << i;
    }
    EXPECT_FALSE(parseState(good, kAddress + 1, why));
    EXPECT_NE(why.find("127.0.1.1"), std::string::npos) << why;
}

TEST_F(StateDir, MissingFileIsReportedAsMissing)
{
    EXPECT_EQ(loadStateFile(dir, kAddress).kind, LoadResult::Missing);
}

TEST_F(StateDir, SaveThenLoadGivesTheSameStateAndLeavesNoTemporaryFile)
{
    const TerminalState s = someState();
    ASSERT_EQ(saveStateFile(dir, s), "");
    TerminalState changed = s;
    changed.resetCount = 4;
    ASSERT_EQ(saveStateFile(dir, changed), "");
    const LoadResult r = loadStateFile(dir, kAddress);
    ASSERT_EQ(r.kind, LoadResult::Loaded) << r.message;
    EXPECT_TRUE(*r.state == changed);
    EXPECT_EQ(entries(), std::vector<std::string>{stateFileName(kAddress)});
}

TEST_F(StateDir, DamagedFileIsRefusedWithAClearMessage)
{
    Bytes b = serializeState(someState());
    b.resize(100);
    writeFile(b);
    const LoadResult r = loadStateFile(dir, kAddress);
    EXPECT_EQ(r.kind, LoadResult::Damaged);
    EXPECT_NE(r.message.find(path()), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("100 bytes"), std::string::npos) << r.message;
    EXPECT_EQ(fileBytes(), b); // loading never touches the file
}

TEST_F(StateDir, FailedSaveLeavesTheOldFileWhole)
{
    const TerminalState s = someState();
    ASSERT_EQ(saveStateFile(dir, s), "");
    const Bytes old = fileBytes();
    // Make the temporary file impossible to create.
    ASSERT_EQ(::mkdir((dir + "/." + stateFileName(kAddress) + ".tmp").c_str(), 0700), 0);
    TerminalState changed = s;
    changed.appliedCount = 99;
    EXPECT_NE(saveStateFile(dir, changed), "");
    EXPECT_EQ(fileBytes(), old);
}

// What stands at the temporary file's name before a save: a link planted
// there to another file (which a save must not follow and overwrite), and a
// leftover of a crash that others could read.
TEST_F(StateDir, ASaveNeverWritesThroughWhatStandsAtTheTemporaryName)
{
    const std::string temp = dir + "/." + stateFileName(kAddress) + ".tmp";
    const std::string victim = dir + "-victim";
    const std::string victimText = "another program's key\n";
    std::ofstream(victim) << victimText;
    struct Planted {
        const char* name;
        bool link; // a symbolic link to `victim`, else a stale file open to all
    };
    for (const Planted& p : {Planted{"link to another file", true}, Planted{"stale file mode 0666", false}}) {
        SCOPED_TRACE(p.name);
        if (p.link) {
            ASSERT_EQ(::symlink(victim.c_str(), temp.c_str()), 0);
        } else {
            std::ofstream(temp) << "leftover";
            ASSERT_EQ(::chmod(temp.c_str(), 0666), 0);
        }
        TerminalState s = someState();
        s.appliedCount = p.link ? 41 : 42;
        ASSERT_EQ(saveStateFile(dir, s), "");
        const LoadResult r = loadStateFile(dir, kAddress);
        ASSERT_EQ(r.kind, LoadResult::Loaded) << r.message;
        EXPECT_TRUE(*r.state == s);
        struct stat st {};
        ASSERT_EQ(::lstat(path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(entries(), std::vector<std::string>{stateFileName(kAddress)});
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), victimText);
    }
    ::unlink(victim.c_str());
}

// ---- a locked terminal's file ----

namespace {

TerminalState lockedState()
{
    TerminalState s = someState();
    s.locked = true;
    for (std::size_t i = 0; i < s.verifier.bytes.size(); ++i)
        s.verifier.bytes[i] = static_cast<std::uint8_t>(0x31 + i);
    return s;
}

} // namespace

TEST(LockedStateBytes, KeepTheKeyAndRoundTripWhileAnOpenFileStaysFormatOne)
{
    const Bytes open = serializeState(someState());
    EXPECT_EQ(open.size(), kStateFileSize);
    EXPECT_EQ(open[8], 1); // format 1: older programs read it

    const TerminalState s = lockedState();
    const Bytes b = serializeState(s);
    ASSERT_EQ(b.size(), kLockedStateFileSize);
    EXPECT_EQ(b[8], 2);
    std::string why;
    const auto back = parseState(b, kAddress, why);
    ASSERT_TRUE(back) << why;
    EXPECT_TRUE(back->locked);
    EXPECT_TRUE(*back == s);

    // Reset All's parameters are not the lock: an open copy is another state.
    TerminalState opened = s;
    opened.locked = false;
    EXPECT_FALSE(opened == s);
}

TEST(LockedStateBytes, EveryDamageIsRefused)
{
    const Bytes good = serializeState(lockedState());
    std::string why;
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes flipped = good;
        flipped[i] ^= 0x10;
        ASSERT_FALSE(parseState(flipped, kAddress, why)) << "byte " << i;
    }
    // A format-2 file cut to the size of format 1, and a format-1 file that says format 2.
    EXPECT_FALSE(parseState(Bytes(good.begin(), good.begin() + kStateFileSize), kAddress, why));
    Bytes open = serializeState(someState());
    open[8] = 2;
    EXPECT_FALSE(parseState(open, kAddress, why));
    EXPECT_NE(why.find("904"), std::string::npos) << why;
}

TEST(LockedStateBytes, ALockFieldOtherThanOneIsRefusedEvenWithAGoodChecksum)
{
    Bytes b = serializeState(lockedState());
    b[kStateFileSize - 4] = 2; // the lock field sits where format 1 has its checksum
    // Recompute the checksum the way the file does (CRC-32, IEEE).
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i + 4 < b.size(); ++i) {
        c ^= b[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    c ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i)
        b[b.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c >> (8 * i));
    std::string why;
    EXPECT_FALSE(parseState(b, kAddress, why));
    EXPECT_NE(why.find("lock field"), std::string::npos) << why;
}

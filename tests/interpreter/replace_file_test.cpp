#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interpreter/replace_file.h"
#include "interpreter/string_list.h"
#include "tests/support/test_util.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Files of this process may grow to `bytes` only, as on a disk that is
// full; a write past it fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
};

TEST(ReplaceFile, ReplacesWholeAndLeavesNothingBeside)
{
    TempDir dir;
    const std::string path = dir.File("a.txt");
    ASSERT_TRUE(ReplaceFileContents(path, std::string("first\n")));
    EXPECT_EQ(ReadFile(path), "first\n");
    ASSERT_TRUE(ReplaceFileContents(path, std::string("x")));
    EXPECT_EQ(ReadFile(path), "x");
    ASSERT_TRUE(ReplaceFileContents(path, std::string()));
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.txt"}));

    // Permission bits of an existing file stay.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(ReplaceFileContents(path, std::string("mode")));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A link stays a link; the file it points to gets the bytes.
    fs::create_symlink(path, dir.File("link.txt"));
    ASSERT_TRUE(ReplaceFileContents(dir.File("link.txt"), std::string("through")));
    EXPECT_TRUE(fs::is_symlink(dir.File("link.txt")));
    EXPECT_EQ(ReadFile(path), "through");

    // A device is written in place, never replaced.
    fs::create_symlink("/dev/null", dir.File("null.txt"));
    EXPECT_TRUE(ReplaceFileContents(dir.File("null.txt"), std::string("gone")));
    EXPECT_TRUE(fs::is_symlink(dir.File("null.txt")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.txt", "link.txt", "null.txt"}));
}

// A write that fails on the way (a full disk, a directory in the way, no
// directory) keeps the old file, leaves no temporary file and says why.
TEST(ReplaceFile, FailedWriteKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.File("CommandHistory.txt");
    const std::string old = "entry 1\nentry 2\n";
    WriteFile(path, old);
    const std::string big(64 * 1024, 'n');
    {
        FileSizeLimit full(4096);
        errno = 0;
        EXPECT_FALSE(ReplaceFileContents(path, big));
        EXPECT_EQ(errno, EFBIG);
        // The same through the string list.
        TStringList list;
        list.lines.assign(200, std::string(100, 'h'));
        errno = 0;
        EXPECT_FALSE(list.SaveToFile(path));
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"CommandHistory.txt"}));

    fs::create_directory(dir.File("dir.txt"));
    EXPECT_FALSE(ReplaceFileContents(dir.File("dir.txt"), std::string("x")));
    EXPECT_FALSE(ReplaceFileContents(dir.File("none/x.txt"), std::string("x")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"CommandHistory.txt", "dir.txt"}));

    // A file made read-only is not replaced (the superuser may write it,
    // as it always could).
    if (geteuid() != 0) {
        fs::permissions(path, fs::perms::owner_read);
        EXPECT_FALSE(ReplaceFileContents(path, std::string("new")));
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(ReadFile(path), old);
    }
}

// Leftovers of a killed run with the names this process would take are
// stepped over, and never touched.
TEST(ReplaceFile, StepsOverTemporariesLeftBehind)
{
    TempDir dir;
    const std::string path = dir.File("f.dat");
    ASSERT_TRUE(ReplaceFileContents(path, std::string("1")));
    // The names the next calls would try first.
    std::vector<std::string> leftovers;
    for (int n = 0; n < 5; ++n) {
        const std::string name = ".f.dat.tmp-" + std::to_string(getpid()) + "-" + std::to_string(n);
        WriteFile(dir.File(name), "left");
        leftovers.push_back(name);
    }
    ASSERT_TRUE(ReplaceFileContents(path, std::string("2")));
    EXPECT_EQ(ReadFile(path), "2");
    for (const std::string& name : leftovers)
        EXPECT_EQ(ReadFile(dir.File(name)), "left") << name;
    EXPECT_EQ(Names(dir).size(), leftovers.size() + 1);
}

} // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <climits>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <cstdlib>
#include <cstring>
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

    EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.txt", "link.txt"}));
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

// Nothing that is no regular file is written, and nothing waits: a FIFO
// with or without a reader, a device behind a link, a directory.
TEST(ReplaceFile, RefusesWhatIsNoRegularFileWithoutWaiting)
{
    TempDir dir;
    const std::string fifo = dir.File("recallprecision.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/dev/null", dir.File("null.txt"));
    fs::create_symlink(fifo, dir.File("to-fifo.txt"));
    fs::create_directory(dir.File("dir.txt"));
    struct Case {
        std::string name;
        int error;
    };
    const Case cases[] = {
        {"recallprecision.txt", EINVAL}, {"null.txt", EINVAL}, {"to-fifo.txt", EINVAL}, {"dir.txt", EISDIR}};
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_FALSE(ReplaceFileContents(dir.File(c.name), std::string("x"))) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
    // With a reader at the other end, still nothing goes into the FIFO.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(ReplaceFileContents(fifo, std::string("x")));
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(dir.File("null.txt")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"dir.txt", "null.txt", "recallprecision.txt", "to-fifo.txt"}));
}

ino_t Inode(const std::string& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_ino;
}

// Every name of a file with several hard links sees the new contents; the
// links stay links.
TEST(ReplaceFile, HardLinkedFileIsWrittenInPlace)
{
    TempDir dir;
    const std::string first = dir.File("CommandHistory.txt");
    const std::string second = dir.File("backup.txt");
    WriteFile(first, "old contents, longer than the new\n");
    fs::create_hard_link(first, second);
    const ino_t inode = Inode(first);
    ASSERT_TRUE(ReplaceFileContents(first, std::string("new\n")));
    EXPECT_EQ(ReadFile(first), "new\n");
    EXPECT_EQ(ReadFile(second), "new\n");
    EXPECT_EQ(Inode(first), inode);
    EXPECT_EQ(fs::hard_link_count(first), 2u);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"CommandHistory.txt", "backup.txt"}));
}

// A link whose file is not there yet gets its file, and stays a link;
// relative links count from the link's directory, through chains of links.
TEST(ReplaceFile, DanglingLinkGetsItsFileMade)
{
    TempDir dir;
    fs::create_directory(dir.File("store"));
    fs::create_symlink("store/hsv-im1.dat", dir.File("relative.dat"));
    fs::create_symlink(dir.File("store/absolute.dat"), dir.File("absolute.dat"));
    fs::create_symlink("relative.dat", dir.File("chain.dat"));
    fs::create_symlink("../relative.dat", dir.File("store/up.dat"));
    struct Case {
        std::string link, file, bytes;
    };
    const Case cases[] = {
        {"relative.dat", "store/hsv-im1.dat", "one"},
        {"absolute.dat", "store/absolute.dat", "two"},
        {"chain.dat", "store/hsv-im1.dat", "three"},
        {"store/up.dat", "store/hsv-im1.dat", "four"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ReplaceFileContents(dir.File(c.link), c.bytes)) << c.link;
        EXPECT_TRUE(fs::is_symlink(dir.File(c.link))) << c.link;
        EXPECT_EQ(ReadFile(dir.File(c.file)), c.bytes) << c.link;
    }
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"absolute.dat", "chain.dat", "relative.dat", "store"}));

    // A loop of links, and a link into a directory that is not there.
    fs::create_symlink("loop2", dir.File("loop1"));
    fs::create_symlink("loop1", dir.File("loop2"));
    errno = 0;
    EXPECT_FALSE(ReplaceFileContents(dir.File("loop1"), std::string("x")));
    EXPECT_EQ(errno, ELOOP);
    fs::create_symlink("none/x.dat", dir.File("nowhere.dat"));
    EXPECT_FALSE(ReplaceFileContents(dir.File("nowhere.dat"), std::string("x")));
    EXPECT_TRUE(fs::is_symlink(dir.File("nowhere.dat")));
}

// Names of up to 255 bytes are written; the temporary name is cut to fit,
// never through a character, and is still known as a temporary.
TEST(ReplaceFile, LongestNamesAreWritten)
{
    TempDir dir;
    const std::string e = "\xC3\xA9";  // two bytes
    std::vector<std::string> names;
    for (size_t length = 240; length <= NAME_MAX; ++length)
        names.push_back(std::string(length, 'a'));
    names.push_back("hsv-" + std::string(NAME_MAX - 4 - 4, 'x') + ".dat");
    std::string accents;
    while (accents.size() + 2 <= NAME_MAX)
        accents += e;
    names.push_back(accents);
    for (const std::string& name : names) {
        ASSERT_TRUE(ReplaceFileContents(dir.File(name), name)) << name.size() << ": " << std::strerror(errno);
        EXPECT_EQ(ReadFile(dir.File(name)), name);
    }
    EXPECT_EQ(Names(dir).size(), names.size());

    for (const std::string& name : names)
        for (long pid : {1L, 4194304L, long(INT_MAX)})
            for (unsigned number : {0u, 12345u, UINT_MAX}) {
                const std::string temporary = TemporaryFileName("FeatureStorage/" + name, pid, number);
                ASSERT_EQ(temporary.compare(0, 16, "FeatureStorage/."), 0);
                const std::string file = temporary.substr(15);
                EXPECT_LE(file.size(), size_t(NAME_MAX)) << name;
                const std::string ending = ".tmp-" + std::to_string(pid) + "-" + std::to_string(number);
                EXPECT_EQ(file.substr(file.size() - ending.size()), ending);
                const std::string kept = file.substr(1, file.size() - 1 - ending.size());
                EXPECT_EQ(kept, name.substr(0, kept.size()));
                // Never a character's first byte without the rest.
                EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xC0, 0x80) << name;
                long found = 0;
                EXPECT_TRUE(IsTemporaryFileName(file, found)) << file;
                EXPECT_EQ(found, pid);
            }
    // A name that fits keeps all of it.
    EXPECT_EQ(TemporaryFileName("a/b.dat", 42, 7), "a/.b.dat.tmp-42-7");
}

// The pid of a process that has ended.
pid_t EndedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// What killed runs left is removed on the first write into the directory:
// only names of exactly the temporaries' form, regular files of this user,
// whose process has ended.
TEST(ReplaceFile, RemovesWhatKilledRunsLeft)
{
    TempDir dir;
    const std::string dead = std::to_string(EndedProcess());
    const std::string self = std::to_string(getpid());
    const std::vector<std::string> removed = {
        ".hsv-im1.dat.tmp-" + dead + "-0",
        ".CommandHistory.txt.tmp-" + dead + "-4294967295",
        ".aaaa.tmp-" + dead + "-3",  // a name cut short
    };
    const std::vector<std::string> kept = {
        ".hsv-im1.dat.tmp-" + self + "-0",  // this process
        ".hsv-im1.dat.tmp-1-0",             // a process that runs
        "hsv-im1.dat.tmp-" + dead + "-0",   // not hidden
        ".hsv-im1.dat.tmp-" + dead + "-01",
        ".hsv-im1.dat.tmp-0" + dead + "-1",
        ".hsv-im1.dat.tmp-" + dead + "-1x",
        ".hsv-im1.dat.tmp-" + dead + "-",
        ".hsv-im1.dat.tmp" + dead + "-1",
        ".hsv-im1.dat.tmp--1",
        ".hsv-im1.dat.tmp-" + dead + "-12345678901",
        ".hsv-im1.dat.tmp-12345678901-1",
        "..tmp-" + dead + "-1",
        "hsv-im1.dat",
    };
    for (const std::string& name : removed)
        WriteFile(dir.File(name), "left");
    for (const std::string& name : kept)
        WriteFile(dir.File(name), "mine");
    std::vector<std::string> keptToo = kept;
    // A directory and a link of that form are no file this program left.
    fs::create_directory(dir.File(".d.tmp-" + dead + "-0"));
    fs::create_symlink("hsv-im1.dat", dir.File(".l.tmp-" + dead + "-0"));
    keptToo.push_back(".d.tmp-" + dead + "-0");
    keptToo.push_back(".l.tmp-" + dead + "-0");
    // Another user's file is not ours to remove.
    if (geteuid() == 0) {
        const std::string other = ".hsv-im2.dat.tmp-" + dead + "-0";
        WriteFile(dir.File(other), "theirs");
        ASSERT_EQ(chown(dir.File(other).c_str(), 65534, 65534), 0);
        keptToo.push_back(other);
    }
    // Only the directory written into is cleaned.
    fs::create_directory(dir.File("sub"));
    WriteFile(dir.File("sub/.x.tmp-" + dead + "-0"), "left");

    ASSERT_TRUE(ReplaceFileContents(dir.File("new.txt"), std::string("n")));
    keptToo.push_back("new.txt");
    keptToo.push_back("sub");
    std::sort(keptToo.begin(), keptToo.end());
    EXPECT_EQ(Names(dir), keptToo);
    for (const std::string& name : kept)
        EXPECT_EQ(ReadFile(dir.File(name)), "mine") << name;
    EXPECT_TRUE(fs::exists(dir.File("sub/.x.tmp-" + dead + "-0")));
}

// Runs the write with the rights of an ordinary user: as "nobody" in a
// child process when the tests run as the superuser (who may write
// anywhere), else here. True when the write returned true.
bool WriteAsOrdinaryUser(const std::string& path, const std::string& bytes)
{
    if (geteuid() != 0)
        return ReplaceFileContents(path, bytes);
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        _exit(ReplaceFileContents(path, bytes) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes the file the ordinary user's (when run as the superuser).
void GiveToOrdinaryUser(const std::string& path)
{
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
}

// A file that may be written in a directory where no temporary file can be
// made is written in place, as before; a new file cannot be made there.
TEST(ReplaceFile, ReadOnlyDirectoryIsWrittenInPlace)
{
    TempDir dir;
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const std::string path = dir.File("CommandHistory.txt");
    WriteFile(path, "older and longer history\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    GiveToOrdinaryUser(path);
    const ino_t inode = Inode(path);
    const fs::perms readAndSearch = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir.Path(), readAndSearch);

    EXPECT_TRUE(WriteAsOrdinaryUser(path, "new\n"));
    EXPECT_FALSE(WriteAsOrdinaryUser(dir.File("new.txt"), "x"));
    fs::permissions(dir.Path(), fs::perms::owner_all);
    EXPECT_EQ(ReadFile(path), "new\n");
    EXPECT_EQ(Inode(path), inode);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"CommandHistory.txt"}));
}

// The new file gets the old one's owner and group and every mode bit.
TEST(ReplaceFile, KeepsOwnerGroupAndMode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user takes the superuser";
    TempDir dir;
    const std::string path = dir.File("hsv-im1.dat");
    WriteFile(path, "old");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path.c_str(), 04750), 0);
    const ino_t inode = Inode(path);
    ASSERT_TRUE(ReplaceFileContents(path, std::string("new")));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 04750u);
    EXPECT_NE(info.st_ino, inode);  // replaced, not written in place
    EXPECT_EQ(ReadFile(path), "new");
}

// Another user's file that this user may write cannot be given its owner
// by a new file: it is written in place and stays that user's.
TEST(ReplaceFile, AnotherUsersWritableFileIsWrittenInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making another user's file takes the superuser";
    TempDir dir;
    fs::permissions(dir.Path(), fs::perms::all);
    const std::string path = dir.File("recallprecision.txt");
    WriteFile(path, "the superuser's old figures");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const ino_t inode = Inode(path);
    EXPECT_TRUE(WriteAsOrdinaryUser(path, "new"));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"recallprecision.txt"}));
}

} // namespace

namespace {

// The directory of the test below and the two inside it, as the process
// that runs its statement made them.
std::string baseDirectory;
std::string earlyDirectory;
std::string lateDirectory;

// Registered before the writer's first use, so that it runs after the
// writer's own statics would have gone at exit: the write must still be
// whole. Exits with 0 when it is.
void WriteWhileTheProgramEnds()
{
    const std::string target = lateDirectory + "/late.txt";
    const bool ok = ReplaceFileContents(target, std::string("late\n")) && ReadFile(target) == "late\n";
    std::error_code ignored;
    fs::remove_all(baseDirectory, ignored);
    _exit(ok ? 0 : 1);
}

}  // namespace

// A file written while the program ends (the history, by the controller's
// destructor) after the writer's first use in a fresh process.
TEST(ReplaceFile, WritesWhileTheProgramEnds)
{
    // Its own process runs the test again from the start, with nothing
    // written before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const fs::path base = fs::temp_directory_path() / ("brimscope-late-" + std::to_string(getpid()));
            baseDirectory = base.string();
            earlyDirectory = (base / "early").string();
            lateDirectory = (base / "late").string();
            fs::create_directories(earlyDirectory);
            fs::create_directories(lateDirectory);
            std::atexit(WriteWhileTheProgramEnds);
            ReplaceFileContents(earlyDirectory + "/early.txt", std::string("early\n"));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

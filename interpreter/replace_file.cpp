#include "interpreter/replace_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <set>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "interpreter/regular_file.h"

namespace {

// How many names are tried when earlier ones are taken (by files a killed
// run left, or by another process of the same id in a shared directory).
constexpr unsigned kNameAttempts = 100;
// The longest file name (without its directory) that Linux file systems take.
constexpr size_t kMaxNameBytes = NAME_MAX;
// How many symbolic links are followed, as the kernel does.
constexpr int kMaxLinkHops = 40;
constexpr const char kTemporaryMark[] = ".tmp-";
// The most digits a process id or a number in that name has.
constexpr size_t kMaxNumberDigits = 10;

std::atomic<unsigned> nextTemporary{0};

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Closes the descriptor; true when everything before went well and the
// close did too, else false with the first failure's errno.
bool CloseChecked(TFileDescriptor& file, bool ok)
{
    const int saved = errno;
    if (!file.Close() && ok)
        return false;
    if (!ok)
        errno = saved;
    return ok;
}

// Writes into the existing file itself: cut to length 0, then the bytes.
bool WriteInPlace(const std::string& path, const char* data, size_t size)
{
    TFileDescriptor file(OpenRegularFile(path, O_WRONLY));
    if (!file.IsOpen())
        return false;
    const bool ok = ftruncate(file.Get(), 0) == 0 && WriteAll(file.Get(), data, size);
    return CloseChecked(file, ok);
}

size_t NameStart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The directory part of a path, for opening: "." for a bare name.
std::string DirectoryOf(const std::string& path)
{
    const size_t start = NameStart(path);
    if (start == 0)
        return ".";
    return start == 1 ? "/" : path.substr(0, start - 1);
}

// The name that is to hold the bytes: the path itself, or where its chain
// of symbolic links ends, whether or not a file is there yet; `exists`
// tells which, and `info` is then what is there. False (with errno) when
// the chain cannot be followed or the name looked at.
bool FollowLinks(const std::string& path, std::string& target, struct stat& info, bool& exists)
{
    target = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        exists = lstat(target.c_str(), &info) == 0;
        if (!exists)
            return errno == ENOENT;
        if (!S_ISLNK(info.st_mode))
            return true;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(target.c_str(), link.data(), link.size());
        if (length < 0)
            return false;
        if (static_cast<size_t>(length) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<size_t>(length));
        if (link.empty()) {
            errno = ENOENT;
            return false;
        }
        target = link.front() == '/' ? link : target.substr(0, NameStart(target)) + link;
    }
    errno = ELOOP;
    return false;
}

bool AllDigits(const std::string& text, size_t begin, size_t end)
{
    if (begin >= end || (text[begin] == '0' && end - begin > 1))
        return false;  // empty, or a leading zero that this program never writes
    for (size_t i = begin; i < end; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

bool ProcessRuns(long pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return true;  // no pid of this machine: not ours to judge
    // EPERM: a process of another user runs with that id.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Removes, once per directory and run, what killed runs left there (see the
// header). A process id that was given to a new process since keeps its
// leftover until that process ends too: never too much is removed.
void RemoveLeftTemporaries(const std::string& target)
{
    // A directory is known by its device, inode and time of birth, so that
    // one made anew where a removed one was (with its inode) is new too.
    using TDirectoryKey = std::tuple<dev_t, ino_t, int64_t, uint32_t>;
    // Never destroyed: a file may be written while the program ends, by
    // the destructor of an object that outlives this function's statics
    // (the history, written when the controller goes).
    static std::mutex& mutex = *new std::mutex;
    static std::set<TDirectoryKey>& cleaned = *new std::set<TDirectoryKey>;

    const std::string directory = DirectoryOf(target);
    struct statx info;
    if (statx(AT_FDCWD, directory.c_str(), 0, STATX_INO | STATX_BTIME, &info) != 0)
        return;
    const bool born = (info.stx_mask & STATX_BTIME) != 0;
    const TDirectoryKey key{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino,
                            born ? info.stx_btime.tv_sec : 0, born ? info.stx_btime.tv_nsec : 0};
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!cleaned.insert(key).second)
            return;
    }
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* listing = fdopendir(fd);
    if (!listing) {
        close(fd);
        return;
    }
    const long self = static_cast<long>(getpid());
    const uid_t user = geteuid();
    while (const dirent* entry = readdir(listing)) {
        long pid = 0;
        const std::string name = entry->d_name;
        if (!IsTemporaryFileName(name, pid) || pid == self || ProcessRuns(pid))
            continue;
        struct stat file;
        if (fstatat(fd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode) ||
            file.st_uid != user)
            continue;
        unlinkat(fd, name.c_str(), 0);
    }
    closedir(listing);
}

// Gives the new file the old one's owner and group (when they differ from
// what it got) and permission bits; the owner first, since a change of
// owner clears the set-id bits.
bool KeepOwnerAndMode(int fd, const struct stat& old)
{
    struct stat made;
    if (fstat(fd, &made) != 0)
        return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return fchmod(fd, old.st_mode & 07777) == 0;
}

} // namespace

std::string TemporaryFileName(const std::string& target, long pid, unsigned number)
{
    const size_t nameStart = NameStart(target);
    const std::string ending = kTemporaryMark + std::to_string(pid) + "-" + std::to_string(number);
    size_t nameLength = target.size() - nameStart;
    const size_t room = kMaxNameBytes - 1 - ending.size();
    if (nameLength > room) {
        nameLength = room;
        // Cut before a UTF-8 continuation byte would split a character.
        while (nameLength > 1 && (static_cast<unsigned char>(target[nameStart + nameLength]) & 0xC0) == 0x80)
            --nameLength;
    }
    return target.substr(0, nameStart) + "." + target.substr(nameStart, nameLength) + ending;
}

bool IsTemporaryFileName(const std::string& name, long& pid)
{
    // "." name ".tmp-" pid "-" n, with a name of at least one byte.
    if (name.size() < 2 || name.front() != '.')
        return false;
    const size_t dash = name.rfind('-');
    if (dash == std::string::npos || !AllDigits(name, dash + 1, name.size()) ||
        name.size() - (dash + 1) > kMaxNumberDigits)
        return false;
    const size_t markLength = sizeof kTemporaryMark - 1;
    const size_t mark = name.rfind(kTemporaryMark, dash);
    if (mark == std::string::npos || mark < 2 || !AllDigits(name, mark + markLength, dash))
        return false;
    if (dash - (mark + markLength) > kMaxNumberDigits)
        return false;
    pid = std::stol(name.substr(mark + markLength, dash - mark - markLength));
    return true;
}

bool ReplaceFileContents(const std::string& path, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    std::string target;
    struct stat info;
    bool exists = false;
    if (!FollowLinks(path, target, info, exists))
        return false;
    if (exists) {
        if (!S_ISREG(info.st_mode)) {
            errno = NotRegularFileError(info.st_mode);
            return false;
        }
        // A file the user made read-only stays as it is, as it did when
        // files were written in place.
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
    }
    RemoveLeftTemporaries(target);
    if (exists && info.st_nlink > 1)
        return WriteInPlace(target, bytes, size);

    std::string temporary;
    TFileDescriptor file;
    for (unsigned attempt = 0; attempt < kNameAttempts && !file.IsOpen(); ++attempt) {
        temporary = TemporaryFileName(target, static_cast<long>(getpid()), nextTemporary++);
        file.Reset(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!file.IsOpen() && errno != EEXIST) {
            // No temporary file can be made here: a file that is there is
            // written in place.
            if (exists && (errno == EACCES || errno == EPERM))
                return WriteInPlace(target, bytes, size);
            return false;
        }
    }
    if (!file.IsOpen())
        return false;

    if (exists && !KeepOwnerAndMode(file.Get(), info)) {
        file.Close();
        unlink(temporary.c_str());
        return WriteInPlace(target, bytes, size);
    }
    bool ok = CloseChecked(file, WriteAll(file.Get(), bytes, size));
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        const int failure = errno;
        unlink(temporary.c_str());
        errno = failure;
    }
    return ok;
}

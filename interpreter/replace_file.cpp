#include "interpreter/replace_file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How many names are tried when earlier ones are taken (by files a killed
// run left, or by another process of the same id in a shared directory).
constexpr unsigned kNameAttempts = 100;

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

// Writes into the existing file itself: for targets that are no regular
// files and so cannot be replaced.
bool WriteInPlace(const std::string& path, const char* data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, data, size);
    const int saved = errno;
    if (close(fd) != 0 || !written) {
        if (!written)
            errno = saved;
        return false;
    }
    return true;
}

std::string ResolvedLink(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

std::string TemporaryName(const std::string& target, unsigned number)
{
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, nameStart) + "." + target.substr(nameStart) + ".tmp-" +
           std::to_string(getpid()) + "-" + std::to_string(number);
}

} // namespace

bool ReplaceFileContents(const std::string& path, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    std::string target = path;
    struct stat info;
    bool exists = lstat(target.c_str(), &info) == 0;
    if (exists && S_ISLNK(info.st_mode)) {
        target = ResolvedLink(path);
        exists = stat(target.c_str(), &info) == 0;
    }
    if (exists && !S_ISREG(info.st_mode))
        return WriteInPlace(target, bytes, size);
    // A file the user made read-only stays as it is, as it did when files
    // were written in place.
    if (exists && access(target.c_str(), W_OK) != 0)
        return false;

    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temporary = TemporaryName(target, nextTemporary++);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = !exists || fchmod(fd, info.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, bytes, size);
    int failure = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        errno = failure;
    }
    return ok;
}

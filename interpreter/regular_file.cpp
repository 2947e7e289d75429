#include "interpreter/regular_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

int NotRegularFileError(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

int OpenRegularFile(const std::string& path, int flags, struct stat* info)
{
    struct stat local;
    struct stat& found = info ? *info : local;
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A FIFO without a reader, or a device that is not there: no
        // regular file either way.
        if (errno == ENXIO)
            errno = EINVAL;
        return -1;
    }
    int failure = 0;
    if (fstat(fd, &found) != 0)
        failure = errno;
    else if (!S_ISREG(found.st_mode))
        failure = NotRegularFileError(found.st_mode);
    else if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        failure = errno;  // the status flags asked for, without O_NONBLOCK
    if (failure != 0) {
        close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

namespace {

template <class TRead>
size_t ReadLoop(void* out, size_t count, TRead read)
{
    auto* bytes = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = read(bytes + done, count - done, done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

}  // namespace

size_t ReadFully(int fd, void* out, size_t count)
{
    return ReadLoop(out, count, [fd](void* to, size_t n, size_t) { return read(fd, to, n); });
}

size_t ReadFileAt(int fd, long long offset, void* out, size_t count)
{
    return ReadLoop(out, count, [fd, offset](void* to, size_t n, size_t done) {
        return pread(fd, to, n, off_t(offset + static_cast<long long>(done)));
    });
}

bool TFileDescriptor::Close()
{
    const int old = fd;
    fd = -1;
    return old < 0 || close(old) == 0;
}

void TFileDescriptor::Reset(int other)
{
    if (fd >= 0)
        close(fd);
    fd = other;
}

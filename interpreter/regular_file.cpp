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

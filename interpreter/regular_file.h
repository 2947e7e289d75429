#pragma once
// Opening the files a user names without ever waiting on one that is no
// regular file.
//
// Opening a FIFO for reading or writing waits for the other end, and a
// device may wait or act when it is opened; neither holds a file's
// contents. OpenRegularFile takes only a regular file (a symbolic link is
// followed to one). It opens without blocking and then examines what it
// opened (fstat), not the name, so that no file swapped in between a look
// at the name and the open can pass. One open and one fstat, as a plain
// read of the file takes, so that reading many small files (the feature
// store) costs no more than it did.

#include <cstddef>
#include <string>

#include <sys/stat.h>

// Opens an existing regular file with `flags` (O_RDONLY or O_WRONLY;
// O_CLOEXEC and O_NOCTTY are added). The descriptor it returns blocks again
// as usual. On failure it returns -1 with errno: ENOENT
// or ENOTDIR when there is no such file, EISDIR for a directory, EINVAL for
// anything else that is no regular file (a FIFO, a device, a socket), or
// what open said (EACCES, ...). `info`, when given, gets the opened file's
// fstat.
int OpenRegularFile(const std::string& path, int flags, struct stat* info = nullptr);

// The errno OpenRegularFile gives for a file of this mode that is no
// regular file.
int NotRegularFileError(mode_t mode);

// Read until count bytes are there, the end of the file or an error (an
// interrupted read is retried); the number of bytes read. ReadFully reads
// from the file position on, ReadFileAt from offset (pread, the position
// stays).
size_t ReadFully(int fd, void* out, size_t count);
size_t ReadFileAt(int fd, long long offset, void* out, size_t count);

// Closes the descriptor it holds, if any, when it goes.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd = -1) : fd(fd) {}
    ~TFileDescriptor() { Reset(); }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return fd; }
    bool IsOpen() const { return fd >= 0; }
    // Closes the descriptor; false (with errno) when close said so.
    bool Close();
    void Reset(int other = -1);

private:
    int fd;
};

#pragma once
// An open file read in blocks: the picture readers' one view of the bytes
// of a file held open from its size check to its decode.

#include <cstddef>
#include <vector>

class TFileBytes {
public:
    static constexpr size_t kBlockBytes = 64 * 1024;

    // The file stays owned by the caller; size is its length when opened.
    TFileBytes(int fd, long long size);
    TFileBytes(const TFileBytes&) = delete;
    TFileBytes& operator=(const TFileBytes&) = delete;

    // Up to count bytes from the current position; fewer at the end of the
    // file or on a read error.
    size_t Read(void* out, size_t count);
    // A position past the end reads nothing; a negative one is refused.
    bool Seek(long long offset);
    bool Skip(long long count) { return Seek(position + count); }
    long long Tell() const { return position; }
    long long Size() const { return size; }
    int Descriptor() const { return fd; }

private:
    bool Fill();

    int fd;
    long long size;
    long long position = 0;
    std::vector<unsigned char> block;
    long long blockStart = 0;
    size_t blockLength = 0;
};

#include "imaging/file_bytes.h"

#include "interpreter/regular_file.h"

#include <algorithm>
#include <cstring>

TFileBytes::TFileBytes(int fd, long long size) : fd(fd), size(size) {}

bool TFileBytes::Fill()
{
    if (block.empty())
        block.resize(kBlockBytes);
    blockStart = position;
    blockLength = ReadFileAt(fd, position, block.data(), block.size());
    return blockLength > 0;
}

size_t TFileBytes::Read(void* out, size_t count)
{
    auto* bytes = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < count) {
        const bool inBlock = position >= blockStart && position < blockStart + static_cast<long long>(blockLength);
        if (!inBlock) {
            // A large read goes straight to the caller's memory.
            if (count - done >= kBlockBytes) {
                const size_t got = ReadFileAt(fd, position, bytes + done, count - done);
                position += static_cast<long long>(got);
                return done + got;
            }
            if (!Fill())
                break;
        }
        const size_t offset = size_t(position - blockStart);
        const size_t piece = std::min(count - done, blockLength - offset);
        std::memcpy(bytes + done, block.data() + offset, piece);
        done += piece;
        position += static_cast<long long>(piece);
    }
    return done;
}

bool TFileBytes::Seek(long long offset)
{
    if (offset < 0)
        return false;
    position = offset;
    return true;
}

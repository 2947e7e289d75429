#include "imaging/gif_header.h"

#include <cstring>

#include "imaging/file_bytes.h"

namespace {

long long Little16(const unsigned char* bytes)
{
    return static_cast<long long>(bytes[0]) | (static_cast<long long>(bytes[1]) << 8);
}

// Skips a colour table announced by a packed field.
bool SkipColourTable(TFileBytes& file, unsigned char packed)
{
    if (!(packed & 0x80))
        return true;
    return file.Skip(3LL << ((packed & 7) + 1));
}

// Skips data sub-blocks up to and with the terminating empty one; false at
// the end of the file.
bool SkipSubBlocks(TFileBytes& file)
{
    for (;;) {
        unsigned char length = 0;
        if (file.Read(&length, 1) != 1)
            return false;
        if (length == 0)
            return true;
        file.Skip(length);
    }
}

void Claim(TGifSize& size, long long width, long long height)
{
    if (width * height >= size.largestPixels) {
        size.largestPixels = width * height;
        size.largestWidth = width;
        size.largestHeight = height;
    }
}

}  // namespace

bool ReadGifSize(TFileBytes& file, TGifSize& size)
{
    size = TGifSize();
    unsigned char header[13];
    if (!file.Seek(0) || file.Read(header, sizeof header) != sizeof header)
        return false;
    if (std::memcmp(header, "GIF87a", 6) != 0 && std::memcmp(header, "GIF89a", 6) != 0)
        return false;
    size.screenWidth = Little16(header + 6);
    size.screenHeight = Little16(header + 8);
    Claim(size, size.screenWidth, size.screenHeight);
    if (!SkipColourTable(file, header[10]))
        return false;
    for (;;) {
        unsigned char introducer = 0;
        if (file.Read(&introducer, 1) != 1 || introducer == 0x3B)
            break;
        if (introducer == 0x21) {
            unsigned char label = 0;
            if (file.Read(&label, 1) != 1 || !SkipSubBlocks(file))
                break;
        } else if (introducer == 0x2C) {
            unsigned char descriptor[9];
            if (file.Read(descriptor, sizeof descriptor) != sizeof descriptor)
                break;
            const long long width = Little16(descriptor + 4);
            const long long height = Little16(descriptor + 6);
            if (size.frames++ == 0) {
                size.frameWidth = width;
                size.frameHeight = height;
            }
            Claim(size, width, height);
            unsigned char codeSize = 0;
            if (!SkipColourTable(file, descriptor[8]) || file.Read(&codeSize, 1) != 1 ||
                !SkipSubBlocks(file))
                break;
        } else {
            break;  // not a block: the end of what a reader takes in
        }
    }
    return size.frames > 0;
}

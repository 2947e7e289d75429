// Opening picture files: which formats are read, the size from the header
// before any pixel, and the decode from the same open file.

#include <FreeImage.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "imaging/file_bytes.h"
#include "imaging/gif_header.h"
#include "imaging/image.h"
#include "imaging/jpeg_decode.h"
#include "interpreter/regular_file.h"

namespace {

// Done once per process before the first picture is loaded.
//
// Every picture takes a buffer of its size (a JPEG decodes into a new one;
// FreeImage allocates two bitmaps for the other formats, the decoded one
// and, for most, a converted one). glibc maps blocks above its mmap
// threshold directly and unmaps them when they are freed, so that every
// load faults all of their pages in again; its automatic threshold stops at
// 32 MiB, below a 12-megapixel photo (36 MiB). A fixed threshold of 64 MiB
// and a high trim threshold keep such blocks in the heap for the next
// picture.
void PrepareImageLoading()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        // The shared library initialises itself when it is loaded; a static
        // build of it would not, so make sure the plug-ins are registered.
        if (FreeImage_GetFIFCount() == 0)
            FreeImage_Initialise(FALSE);
    });
}

// The formats that are decoded, told by their signatures alone.
enum class TFormat { None, Jpeg, Png, Gif, Bmp, Tiff, Pnm };

struct TSignature {
    TFormat format;
    FREE_IMAGE_FORMAT fif;
};

TSignature Sniff(const unsigned char* head, size_t size)
{
    auto starts = [&](const char* bytes, size_t n) { return size >= n && std::memcmp(head, bytes, n) == 0; };
    if (starts("\xFF\xD8\xFF", 3))
        return {TFormat::Jpeg, FIF_JPEG};
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return {TFormat::Png, FIF_PNG};
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return {TFormat::Gif, FIF_GIF};
    if (starts("BM", 2) && size >= 18)
        return {TFormat::Bmp, FIF_BMP};
    if (starts("II*\0", 4) || starts("MM\0*", 4))
        return {TFormat::Tiff, FIF_TIFF};
    if (size >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
        std::strchr(" \t\r\n#", head[2]) && head[2] != '\0') {
        static const FREE_IMAGE_FORMAT kinds[] = {FIF_PBM, FIF_PGM, FIF_PPM, FIF_PBMRAW, FIF_PGMRAW, FIF_PPMRAW};
        return {TFormat::Pnm, kinds[head[1] - '1']};
    }
    return {TFormat::None, FIF_UNKNOWN};
}

// The most pixels a file of each format can code per byte of the file: a
// file that claims more cannot hold its picture, and is refused before a
// decoder allocates for it. JPEG: every 8 x 8 block costs at least a bit
// even in a progressive file (its DC scan); arithmetic coding, which has
// no such floor, is refused altogether. PNG: deflate expands at most
// 1032 times, 1-bit pixels 8 to the byte. GIF: an LZW code of 12 bits
// stands for at most 4,096 pixels. BMP (run-length coding can skip) and
// TIFF (fax coding of blank lines) have no such bound: 16,384 admits a
// blank fax page and keeps what a small file costs to a few tens of MB.
// PNM: 8 pixels a byte at most (raw bitmap).
long long PixelsPerByte(TFormat format)
{
    switch (format) {
    case TFormat::Jpeg:
        return 1024;
    case TFormat::Png:
        return 9000;
    case TFormat::Gif:
        return 4096;
    case TFormat::Bmp:
    case TFormat::Tiff:
        return 16384;
    case TFormat::Pnm:
        return 8;
    case TFormat::None:
        break;
    }
    return 0;
}

// FreeImage reads the open file through these.
unsigned ReadProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    if (size == 0 || count == 0)
        return 0;
    auto* file = static_cast<TFileBytes*>(handle);
    const size_t total = size_t(size) * size_t(count);
    return unsigned(file->Read(buffer, total) / size);
}

unsigned WriteProc(void*, unsigned, unsigned, fi_handle)
{
    return 0;
}

int SeekProc(fi_handle handle, long offset, int origin)
{
    auto* file = static_cast<TFileBytes*>(handle);
    long long target = offset;
    if (origin == SEEK_CUR)
        target += file->Tell();
    else if (origin == SEEK_END)
        target += file->Size();
    else if (origin != SEEK_SET)
        return -1;
    return file->Seek(target) ? 0 : -1;
}

long TellProc(fi_handle handle)
{
    return static_cast<long>(static_cast<TFileBytes*>(handle)->Tell());
}

FreeImageIO FileIo()
{
    FreeImageIO io;
    io.read_proc = ReadProc;
    io.write_proc = WriteProc;
    io.seek_proc = SeekProc;
    io.tell_proc = TellProc;
    return io;
}

}  // namespace

// What an opened picture file holds until it is decoded.
struct TPictureFile::TState {
    TFileDescriptor file;
    TFormat format = TFormat::None;
    FREE_IMAGE_FORMAT fif = FIF_UNKNOWN;
    std::unique_ptr<TFileBytes> bytes;
    std::unique_ptr<TJpegFile> jpeg;
};

TPictureFile::TPictureFile() = default;

TPictureFile::~TPictureFile()
{
    Close();
}

void TPictureFile::Close()
{
    state.reset();
}

bool TPictureFile::IsJpeg() const
{
    return state && state->format == TFormat::Jpeg;
}

TLoadResult TPictureFile::Open(const std::string& path)
{
    Close();
    width = 0;
    height = 0;
    PrepareImageLoading();
    // Without waiting: a FIFO or a device named like a picture is no
    // picture. Only regular files (also through a symbolic link) are read.
    auto opened = std::make_unique<TState>();
    struct stat status;
    opened->file.Reset(OpenRegularFile(path, O_RDONLY, &status));
    if (!opened->file.IsOpen())
        return TLoadResult::Unreadable;
    const int fd = opened->file.Get();
    const long long fileSize = static_cast<long long>(status.st_size);
    unsigned char head[32] = {};
    const size_t headSize = ReadFileAt(fd, 0, head, sizeof head);
    const TSignature signature = Sniff(head, headSize);
    if (signature.format == TFormat::None)
        return TLoadResult::Unreadable;
    opened->format = signature.format;
    opened->fif = signature.fif;
    opened->bytes = std::make_unique<TFileBytes>(fd, fileSize);

    // The size from the header alone; the decoder is set up only for a
    // picture that fits the budget and the file's length.
    long long claimedPixels = 0;
    if (signature.format == TFormat::Jpeg) {
        opened->jpeg = std::make_unique<TJpegFile>();
        if (!opened->jpeg->ReadHeader(fd)) {
            // A frame header above the budget is reported as such even when
            // the file breaks off after it.
            width = opened->jpeg->GetClaimedWidth();
            height = opened->jpeg->GetClaimedHeight();
            if (width * height > kMaxPicturePixels)
                return TLoadResult::TooLarge;
            width = 0;
            height = 0;
            return TLoadResult::Unreadable;
        }
        if (opened->jpeg->IsArithmetic())
            return TLoadResult::Unreadable;
        width = opened->jpeg->GetWidth();
        height = opened->jpeg->GetHeight();
        claimedPixels = width * height;
    } else if (signature.format == TFormat::Gif) {
        TGifSize gif;
        if (!ReadGifSize(*opened->bytes, gif))
            return TLoadResult::Unreadable;
        width = gif.frameWidth;
        height = gif.frameHeight;
        claimedPixels = gif.largestPixels;
        if (claimedPixels > kMaxPicturePixels) {
            width = gif.largestWidth;
            height = gif.largestHeight;
        }
    } else {
        FreeImageIO io = FileIo();
        opened->bytes->Seek(0);
        FIBITMAP* header = FreeImage_LoadFromHandle(signature.fif, &io, opened->bytes.get(), FIF_LOAD_NOPIXELS);
        if (!header)
            return TLoadResult::Unreadable;
        width = FreeImage_GetWidth(header);
        height = FreeImage_GetHeight(header);
        FreeImage_Unload(header);
        claimedPixels = width * height;
    }
    if (claimedPixels > kMaxPicturePixels)
        return TLoadResult::TooLarge;
    if (width <= 0 || height <= 0 || claimedPixels > PixelsPerByte(signature.format) * fileSize)
        return TLoadResult::Unreadable;
    state = std::move(opened);
    return TLoadResult::Loaded;
}

TLoadResult TPictureFile::Decode(TImageColor& picture)
{
    return DecodeScaled(picture, 1);
}

TLoadResult TPictureFile::DecodeScaled(TImageColor& picture, int denominator)
{
    if (!state)
        return TLoadResult::Unreadable;
    if (state->format == TFormat::Jpeg) {
        const bool decoded = state->jpeg->Decode(picture, denominator);
        Close();
        return decoded ? TLoadResult::Loaded : TLoadResult::Unreadable;
    }
    if (denominator != 1) {
        Close();
        return TLoadResult::Unreadable;
    }
    FreeImageIO io = FileIo();
    state->bytes->Seek(0);
    FIBITMAP* bitmap = FreeImage_LoadFromHandle(state->fif, &io, state->bytes.get(), 0);
    Close();
    if (!bitmap)
        return TLoadResult::Unreadable;
    TLoadResult result = TLoadResult::Unreadable;
    // The decoder must have made the picture the header announced.
    if (static_cast<long long>(FreeImage_GetWidth(bitmap)) * FreeImage_GetHeight(bitmap) >
        kMaxPicturePixels) {
        width = FreeImage_GetWidth(bitmap);
        height = FreeImage_GetHeight(bitmap);
        result = TLoadResult::TooLarge;
    } else if (picture.LoadFromBitmap(bitmap)) {
        result = TLoadResult::Loaded;
    }
    FreeImage_Unload(bitmap);
    return result;
}

bool TImageColor::LoadFromFile(const std::string& path)
{
    return Load(path) == TLoadResult::Loaded;
}

TLoadResult TImageColor::Load(const std::string& path, long long* fileWidth, long long* fileHeight)
{
    TPictureFile file;
    TLoadResult result = file.Open(path);
    if (result == TLoadResult::Loaded)
        result = file.Decode(*this);
    if (result == TLoadResult::TooLarge) {
        if (fileWidth)
            *fileWidth = file.GetWidth();
        if (fileHeight)
            *fileHeight = file.GetHeight();
    }
    return result;
}

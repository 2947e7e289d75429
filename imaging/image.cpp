#include "imaging/image.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "imaging/pixel_kernels.h"

namespace {

int ColorStride(int width) { return (3 * width + 3) & ~3; }
int GrayStride(int width) { return (width + 3) & ~3; }

// Whether the bytes of a picture fit into the capacity's 32 bits; larger
// allocations give an empty buffer instead of an overflowing size.
bool FitsCapacity(long long stride, long long height)
{
    return stride * height <= INT_MAX;
}

// The memory rule of both pixel buffers: memory only grows, and a buffer
// without memory (new, or after Release) gets some for any bytes at all.
void GrowBuffer(unsigned char*& data, int& capacity, int bytes)
{
    if (bytes <= capacity && (data || bytes <= 0))
        return;
    delete[] data;
    data = nullptr;
    capacity = 0;
    if (bytes > 0) {
        data = new unsigned char[size_t(bytes)];
        capacity = bytes;
    }
}

void FreeBuffer(unsigned char*& data, int& capacity)
{
    delete[] data;
    data = nullptr;
    capacity = 0;
}

// Done once per process before the first picture is loaded.
//
// FreeImage allocates two large bitmaps for every picture it decodes (the
// decoded one and, for most formats, a converted one), and our own buffer
// is of the same size. glibc maps blocks above its mmap threshold directly
// and unmaps them when they are freed, so that every load faults all of
// their pages in again; its automatic threshold stops at 32 MiB, below the
// bitmaps of a 12-megapixel photo (36 MiB). A fixed threshold of 64 MiB and
// a high trim threshold keep such blocks in the heap for the next picture.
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

// Keys' cubic convolution kernel with a = -0.5 (Catmull-Rom), the usual
// "cubic" interpolation of image libraries.
double CubicWeight(double t)
{
    t = std::fabs(t);
    if (t < 1.0)
        return (1.5 * t - 2.5) * t * t + 1.0;
    if (t < 2.0)
        return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
    return 0.0;
}

// For each output position, the four source positions (clamped to the
// picture) and their weights.
struct TCubicTaps {
    std::vector<int> index;     // 4 per output position
    std::vector<float> weight;  // 4 per output position
};

// Taps of the output positions first .. first + count - 1 of a scaling
// from sourceSize to targetSize; taps.index[4 * j] belongs to first + j.
TCubicTaps MakeCubicTaps(int sourceSize, int targetSize, int first, int count)
{
    TCubicTaps taps;
    taps.index.resize(size_t(count) * 4);
    taps.weight.resize(size_t(count) * 4);
    const double scale = double(sourceSize) / double(targetSize);
    for (int j = 0; j < count; ++j) {
        const int i = first + j;
        double position = (i + 0.5) * scale - 0.5;
        int base = static_cast<int>(std::floor(position));
        double t = position - base;
        double sum = 0.0;
        double w[4];
        for (int k = 0; k < 4; ++k) {
            w[k] = CubicWeight(t - (k - 1));
            sum += w[k];
        }
        for (int k = 0; k < 4; ++k) {
            taps.index[size_t(j) * 4 + k] = std::clamp(base + k - 1, 0, sourceSize - 1);
            taps.weight[size_t(j) * 4 + k] = static_cast<float>(w[k] / sum);
        }
    }
    return taps;
}

unsigned char RoundToByte(float v)
{
    if (v <= 0.0f)
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<unsigned char>(v + 0.5f);
}

// Copies the part of the rectangle that lies inside the source into the
// output; shared by both buffer kinds (bytesPerPixel 3 or 1).
template <class TImage, class TAllocate>
void CropInto(const TImage& source, TImage& output, int x, int y, int w, int h, int bytesPerPixel,
              TAllocate allocate)
{
    long long left = std::max<long long>(x, 0);
    long long top = std::max<long long>(y, 0);
    long long right = std::min<long long>(static_cast<long long>(x) + std::max(w, 0), source.GetWidth());
    long long bottom = std::min<long long>(static_cast<long long>(y) + std::max(h, 0), source.GetHeight());
    if (right <= left || bottom <= top || !source.GetData()) {
        allocate(output, 0, 0);
        return;
    }
    const int cropWidth = static_cast<int>(right - left);
    const int cropHeight = static_cast<int>(bottom - top);
    allocate(output, cropWidth, cropHeight);
    const size_t rowBytes = size_t(cropWidth) * size_t(bytesPerPixel);
    for (int r = 0; r < cropHeight; ++r) {
        const unsigned char* from = source.GetData() + size_t(top + r) * size_t(source.GetStride()) +
                                    size_t(left) * size_t(bytesPerPixel);
        std::memcpy(output.GetData() + size_t(r) * size_t(output.GetStride()), from, rowBytes);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// TImageColor

TImageColor::~TImageColor()
{
    delete[] data;
}

void TImageColor::Allocate(int newWidth, int newHeight, bool clear)
{
    newWidth = std::max(newWidth, 0);
    newHeight = newHeight == INT_MIN ? INT_MAX : std::abs(newHeight);
    if (newWidth > (INT_MAX - 3) / 3 || !FitsCapacity(ColorStride(newWidth), newHeight)) {
        newWidth = 0;
        newHeight = 0;
    }
    // The same size keeps the memory (and, without clearing, the pixels);
    // after Release there is no memory to keep.
    if (newWidth != width || newHeight != height || (!data && height * stride > 0)) {
        const int newStride = ColorStride(newWidth);
        GrowBuffer(data, capacity, newHeight * newStride);
        width = newWidth;
        height = newHeight;
        stride = newStride;
    }
    if (clear && data)
        std::memset(data, 0, size_t(height) * size_t(stride));
}

void TImageColor::Swap(TImageColor& other)
{
    std::swap(data, other.data);
    std::swap(capacity, other.capacity);
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(stride, other.stride);
}

void TImageColor::Release()
{
    FreeBuffer(data, capacity);
}

void TImageColor::SetPixel(int x, int y, unsigned char red, unsigned char green, unsigned char blue)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    unsigned char* pixel = data + size_t(y) * size_t(stride) + size_t(x) * 3;
    pixel[0] = red;
    pixel[1] = green;
    pixel[2] = blue;
}

bool TImageColor::LoadFromFile(const std::string& path)
{
    return Load(path) == TLoadResult::Loaded;
}

namespace {

// Reads bytes [offset, offset + size) of an open file; false at its end or
// on an error.
bool ReadAt(int fd, long long offset, unsigned char* buffer, size_t size)
{
    while (size > 0) {
        const ssize_t got = pread(fd, buffer, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        size -= size_t(got);
        offset += got;
    }
    return true;
}

// The frame size of a JPEG file, read from its first frame header as the
// decoder reads it: from the start of image over the segments that may
// come before a frame (application data, comments, tables, restart
// interval), each skipped by its length. Anything else before the frame
// header (a stray byte, another marker, the end of the file) gives false,
// and the caller asks FreeImage instead. Reading the few bytes directly
// spares a second decoder set-up for every photo.
bool JpegFrameSize(const std::string& path, long long& width, long long& height)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Most files hold their frame header within the first few kilobytes;
    // later segments are read where they lie.
    unsigned char head[4096];
    const ssize_t got = pread(fd, head, sizeof head, 0);
    const long long headSize = got > 0 ? got : 0;
    auto bytesAt = [&](long long offset, unsigned char* out, size_t size) {
        if (offset >= 0 && offset + static_cast<long long>(size) <= headSize) {
            std::memcpy(out, head + offset, size);
            return true;
        }
        return ReadAt(fd, offset, out, size);
    };
    bool found = false;
    unsigned char start[2];
    if (bytesAt(0, start, 2) && start[0] == 0xFF && start[1] == 0xD8) {
        long long offset = 2;
        // A bound on the segments walked, so that no file makes the walk
        // long; real files have a few dozen at most.
        for (int segment = 0; segment < 4096; ++segment) {
            unsigned char marker[2];
            if (!bytesAt(offset, marker, 2) || marker[0] != 0xFF)
                break;
            // Fill bytes: any number of 0xFF before the marker's code.
            long long fills = 0;
            while (marker[1] == 0xFF && fills < 65536) {
                ++offset;
                ++fills;
                if (!bytesAt(offset, marker, 2))
                    break;
            }
            const unsigned char code = marker[1];
            unsigned char field[7];
            if (code == 0xFF || !bytesAt(offset + 2, field, 2))
                break;
            const long long length = (static_cast<long long>(field[0]) << 8) | field[1];
            const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
            if (frame) {
                // Length, precision, height, width.
                if (length >= 8 && bytesAt(offset + 2, field, 7)) {
                    height = (static_cast<long long>(field[3]) << 8) | field[4];
                    width = (static_cast<long long>(field[5]) << 8) | field[6];
                    found = true;
                }
                break;
            }
            const bool skipped = (code >= 0xE0 && code <= 0xEF) || code == 0xFE || code == 0xDB ||
                                 code == 0xC4 || code == 0xCC || code == 0xDD;
            if (!skipped || length < 2)
                break;
            offset += 2 + length;
        }
    }
    close(fd);
    return found;
}

}  // namespace

// What an opened picture file holds until it is decoded: its format and,
// for formats whose size FreeImage cannot read without the pixels, the
// bitmap decoded to size it.
struct TPictureFile::TState {
    std::string path;
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    FIBITMAP* bitmap = nullptr;
};

TPictureFile::TPictureFile() = default;

TPictureFile::~TPictureFile()
{
    Close();
}

void TPictureFile::Close()
{
    if (!state)
        return;
    if (state->bitmap)
        FreeImage_Unload(state->bitmap);
    delete state;
    state = nullptr;
}

TLoadResult TPictureFile::Open(const std::string& path)
{
    Close();
    width = 0;
    height = 0;
    PrepareImageLoading();
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return TLoadResult::Unreadable;
    const auto sized = [&](long long w, long long h) {
        width = w;
        height = h;
        return w * h > kMaxPicturePixels ? TLoadResult::TooLarge : TLoadResult::Loaded;
    };
    // The size first, from the header alone, where the format allows it: a
    // small file can claim a picture of many gigabytes.
    FIBITMAP* bitmap = nullptr;
    long long frameWidth = 0;
    long long frameHeight = 0;
    if (format == FIF_JPEG && JpegFrameSize(path, frameWidth, frameHeight)) {
        if (sized(frameWidth, frameHeight) == TLoadResult::TooLarge)
            return TLoadResult::TooLarge;
    } else if (FreeImage_FIFSupportsNoPixels(format)) {
        FIBITMAP* header = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
        if (!header)
            return TLoadResult::Unreadable;
        const TLoadResult result = sized(FreeImage_GetWidth(header), FreeImage_GetHeight(header));
        FreeImage_Unload(header);
        if (result == TLoadResult::TooLarge)
            return result;
    } else {
        bitmap = FreeImage_Load(format, path.c_str(), 0);
        if (!bitmap)
            return TLoadResult::Unreadable;
        if (sized(FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap)) == TLoadResult::TooLarge) {
            FreeImage_Unload(bitmap);
            return TLoadResult::TooLarge;
        }
    }
    state = new TState;
    state->path = path;
    state->format = format;
    state->bitmap = bitmap;
    return TLoadResult::Loaded;
}

TLoadResult TPictureFile::Decode(TImageColor& picture)
{
    if (!state)
        return TLoadResult::Unreadable;
    FIBITMAP* bitmap = std::exchange(state->bitmap, nullptr);
    if (!bitmap)
        bitmap = FreeImage_Load(state->format, state->path.c_str(), 0);
    Close();
    if (!bitmap)
        return TLoadResult::Unreadable;
    TLoadResult result = TLoadResult::Unreadable;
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

namespace {

// A 24-bit copy of a bitmap of another type or depth, or null when FreeImage
// has no 8-bit form of it (the caller unloads the copy).
FIBITMAP* To24Bits(FIBITMAP* bitmap)
{
    switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP:
    case FIT_RGB16:
    case FIT_RGBA16:
        return FreeImage_ConvertTo24Bits(bitmap);
    case FIT_UINT16: {
        FIBITMAP* grey = FreeImage_ConvertTo8Bits(bitmap);
        FIBITMAP* converted = grey ? FreeImage_ConvertTo24Bits(grey) : nullptr;
        FreeImage_Unload(grey);
        return converted;
    }
    default: {
        FIBITMAP* standard = FreeImage_ConvertToStandardType(bitmap, TRUE);
        FIBITMAP* converted = standard ? FreeImage_ConvertTo24Bits(standard) : nullptr;
        FreeImage_Unload(standard);
        return converted;
    }
    }
}

}  // namespace

bool TImageColor::LoadFromBitmap(FIBITMAP* bitmap)
{
    if (!bitmap || !FreeImage_HasPixels(bitmap))
        return false;
    FIBITMAP* converted = nullptr;
    if (FreeImage_GetImageType(bitmap) != FIT_BITMAP || FreeImage_GetBPP(bitmap) != 24) {
        converted = To24Bits(bitmap);
        // Without a 24-bit copy there is nothing to read the pixels from.
        if (!converted)
            return false;
        bitmap = converted;
    }
    const unsigned bitmapWidth = FreeImage_GetWidth(bitmap);
    const unsigned bitmapHeight = FreeImage_GetHeight(bitmap);
    if (bitmapWidth > unsigned(INT_MAX - 3) / 3 || bitmapHeight > unsigned(INT_MAX) ||
        !FitsCapacity(ColorStride(int(bitmapWidth)), bitmapHeight)) {
        if (converted)
            FreeImage_Unload(converted);
        return false;
    }
    const int w = int(bitmapWidth);
    const int h = int(bitmapHeight);
    // Every pixel byte is written below, so only the padding needs clearing.
    Allocate(w, h, false);
    const size_t rowBytes = size_t(w) * 3;
    const TPixelKernels& kernels = PixelKernels();
    for (int y = 0; y < h; ++y) {
        const BYTE* line = FreeImage_GetScanLine(bitmap, h - 1 - y);
        unsigned char* row = data + size_t(y) * size_t(stride);
        if (FI_RGBA_RED == 2 && FI_RGBA_GREEN == 1 && FI_RGBA_BLUE == 0) {
            kernels.rgbFromBgr(line, w, row);
        } else {
            for (int x = 0; x < w; ++x) {
                row[3 * x] = line[3 * x + FI_RGBA_RED];
                row[3 * x + 1] = line[3 * x + FI_RGBA_GREEN];
                row[3 * x + 2] = line[3 * x + FI_RGBA_BLUE];
            }
        }
        std::memset(row + rowBytes, 0, size_t(stride) - rowBytes);
    }
    if (converted)
        FreeImage_Unload(converted);
    return true;
}

void TImageColor::ToGrayscale(TImageGrayscale& output) const
{
    output.Allocate(width, height);
    if (!data || !output.GetData())
        return;
    const TPixelKernels& kernels = PixelKernels();
    for (int y = 0; y < height; ++y)
        kernels.grey(data + size_t(y) * size_t(stride), width, output.GetData() + size_t(y) * size_t(output.GetStride()));
}

void TImageColor::ResizeTo(TImageColor& output, int newWidth, int newHeight) const
{
    ResizeRowsTo(output, newWidth, newHeight, 0, INT_MAX);
}

void TImageColor::ResizeRowsTo(TImageColor& output, int newWidth, int newHeight, int firstRow,
                               int rowCount) const
{
    if (&output == this) {
        TImageColor copy;
        ResizeRowsTo(copy, newWidth, newHeight, firstRow, rowCount);
        output.Swap(copy);
        return;
    }
    newHeight = newHeight == INT_MIN ? INT_MAX : std::abs(newHeight);
    firstRow = std::clamp(firstRow, 0, newHeight);
    rowCount = std::clamp(rowCount, 0, newHeight - firstRow);
    output.Allocate(newWidth, rowCount, true);
    const int outWidth = output.GetWidth();
    const int outHeight = output.GetHeight();
    if (!data || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return;

    const TCubicTaps columns = MakeCubicTaps(width, outWidth, 0, outWidth);
    const TCubicTaps rows = MakeCubicTaps(height, newHeight, firstRow, outHeight);
    std::vector<float> line(size_t(width) * 3);  // one source row interpolated vertically
    for (int y = 0; y < outHeight; ++y) {
        const unsigned char* source[4];
        float wy[4];
        for (int k = 0; k < 4; ++k) {
            source[k] = data + size_t(rows.index[size_t(y) * 4 + k]) * size_t(stride);
            wy[k] = rows.weight[size_t(y) * 4 + k];
        }
        for (int i = 0; i < width * 3; ++i)
            line[i] = wy[0] * source[0][i] + wy[1] * source[1][i] + wy[2] * source[2][i] +
                      wy[3] * source[3][i];
        unsigned char* out = output.GetData() + size_t(y) * size_t(output.GetStride());
        for (int x = 0; x < outWidth; ++x) {
            const int* index = &columns.index[size_t(x) * 4];
            const float* wx = &columns.weight[size_t(x) * 4];
            for (int c = 0; c < 3; ++c) {
                float v = wx[0] * line[size_t(index[0]) * 3 + c] + wx[1] * line[size_t(index[1]) * 3 + c] +
                          wx[2] * line[size_t(index[2]) * 3 + c] + wx[3] * line[size_t(index[3]) * 3 + c];
                out[3 * x + c] = RoundToByte(v);
            }
        }
    }
}

void TImageColor::CropTo(TImageColor& output, int x, int y, int w, int h) const
{
    if (&output == this) {
        TImageColor copy;
        CropTo(copy, x, y, w, h);
        output.Swap(copy);
        return;
    }
    CropInto(*this, output, x, y, w, h, 3,
             [](TImageColor& image, int cw, int ch) { image.Allocate(cw, ch, true); });
}

// ---------------------------------------------------------------------------
// TImageGrayscale

TImageGrayscale::~TImageGrayscale()
{
    delete[] data;
}

void TImageGrayscale::Allocate(int newWidth, int newHeight)
{
    newWidth = std::max(newWidth, 0);
    newHeight = newHeight == INT_MIN ? INT_MAX : std::abs(newHeight);
    if (newWidth > INT_MAX - 3 || !FitsCapacity(GrayStride(newWidth), newHeight)) {
        newWidth = 0;
        newHeight = 0;
    }
    width = newWidth;
    height = newHeight;
    stride = GrayStride(newWidth);
    Reserve(height * stride);
    if (data)
        std::memset(data, 0, size_t(height) * size_t(stride));
}

void TImageGrayscale::Reserve(int bytes)
{
    GrowBuffer(data, capacity, bytes);
}

void TImageGrayscale::Swap(TImageGrayscale& other)
{
    std::swap(data, other.data);
    std::swap(capacity, other.capacity);
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(stride, other.stride);
}

void TImageGrayscale::Release()
{
    FreeBuffer(data, capacity);
}

void TImageGrayscale::CropTo(TImageGrayscale& output, int x, int y, int w, int h) const
{
    if (&output == this) {
        TImageGrayscale copy;
        CropTo(copy, x, y, w, h);
        output.Swap(copy);
        return;
    }
    CropInto(*this, output, x, y, w, h, 1,
             [](TImageGrayscale& image, int cw, int ch) { image.Allocate(cw, ch); });
}

#include "imaging/image.h"

#include <FreeImage.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

#pragma once
// Pixel buffers. Row 0 is the top row; every row is padded to a multiple of
// 4 bytes. Colour pixels are three bytes red, green, blue.

#include <memory>
#include <string>

struct FIBITMAP;
class TImageGrayscale;

// The largest picture that is loaded, in pixels (width x height): 2^28,
// so that a phone's 200-megapixel photo fits and 16,384 x 16,384 is the
// limit. Larger pictures are refused from the size in the file's header,
// before any pixel is decoded.
inline constexpr long long kMaxPicturePixels = 268435456;

// What came of loading a file.
enum class TLoadResult {
    Loaded,
    Unreadable,  // no regular file, a format that is not read, or a damaged file
    TooLarge,    // more than kMaxPicturePixels
};

class TImageColor {
public:
    TImageColor() = default;
    ~TImageColor();
    TImageColor(const TImageColor&) = delete;
    TImageColor& operator=(const TImageColor&) = delete;

    // Prepares the buffer for width x |height|; memory only grows. With the
    // same width and height only the clearing is done.
    void Allocate(int width, int height, bool clear);
    void Release();
    // Exchanges the pixels and sizes of two buffers.
    void Swap(TImageColor& other);

    unsigned char* GetData() const { return data; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    int GetStride() const { return stride; }
    int GetCapacity() const { return capacity; }

    // Writes one pixel; positions outside the picture are ignored.
    void SetPixel(int x, int y, unsigned char red, unsigned char green, unsigned char blue);

    // A JPEG, PNG, GIF (its first frame), BMP, TIFF (its first page) or
    // PNM file, told by its content. False leaves the buffer as it was.
    bool LoadFromFile(const std::string& path);
    // The same, telling why nothing was loaded; for a picture refused as too
    // large, its size goes into fileWidth and fileHeight when given.
    TLoadResult Load(const std::string& path, long long* fileWidth = nullptr,
                     long long* fileHeight = nullptr);
    // Bitmaps of any FreeImage type with a standard 8-bit form: 16-bit
    // grey as FreeImage's 8-bit conversion gives it (the high byte, as for
    // 16-bit colour), the other grey, integer, float and complex types
    // scaled linearly from their smallest to their largest value.
    bool LoadFromBitmap(FIBITMAP* bitmap);

    // BT.601 luma, rounded, into a grey buffer of the same size.
    void ToGrayscale(TImageGrayscale& output) const;
    // The whole picture scaled onto the output with cubic interpolation.
    void ResizeTo(TImageColor& output, int newWidth, int newHeight) const;
    // Only the rows firstRow .. firstRow + rowCount - 1 (clipped to the new
    // height) of that scaling, each exactly as ResizeTo computes it; the
    // output holds them as its rows 0 ..
    void ResizeRowsTo(TImageColor& output, int newWidth, int newHeight, int firstRow,
                      int rowCount) const;
    // Copies the rectangle into the output, which gets its own stride. The
    // rectangle is clipped to the picture first, so a crop never reads
    // outside it; a rectangle wholly outside gives an empty (0 x 0) crop.
    void CropTo(TImageColor& output, int x, int y, int w, int h) const;

private:
    unsigned char* data = nullptr;
    int capacity = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// A picture file held open from its size check to its decode, so that both
// read the same bytes. Open takes only a regular file (a symbolic link to
// one too), opened without blocking, and reads the size from the file's
// header; the caller may then budget for GetWidth() x GetHeight() pixels
// before Decode reads the pixels. A file that claims more pixels than its
// format can code in its length does not load. Safe to use from any
// thread, one object per thread.
class TPictureFile {
public:
    TPictureFile();
    ~TPictureFile();
    TPictureFile(const TPictureFile&) = delete;
    TPictureFile& operator=(const TPictureFile&) = delete;

    // Loaded: the file is open and sized, and Decode may follow. TooLarge:
    // sized above kMaxPicturePixels (the size stays readable). Unreadable:
    // nothing to decode. Opening again closes the file before.
    TLoadResult Open(const std::string& path);
    // The size from the header after an Open that gave Loaded or TooLarge.
    long long GetWidth() const { return width; }
    long long GetHeight() const { return height; }
    // The pixels of the opened file into the picture (the file is closed
    // afterwards). Anything but Loaded leaves the picture as it was.
    TLoadResult Decode(TImageColor& picture);
    // The same, a JPEG scaled by 1 / denominator (2, 4 or 8) while it is
    // decoded; other formats load only with denominator 1.
    TLoadResult DecodeScaled(TImageColor& picture, int denominator);
    // Whether the opened file is a JPEG (which DecodeScaled can scale).
    bool IsJpeg() const;
    void Close();

private:
    struct TState;
    std::unique_ptr<TState> state;
    long long width = 0;
    long long height = 0;
};

class TImageGrayscale {
public:
    TImageGrayscale() = default;
    ~TImageGrayscale();
    TImageGrayscale(const TImageGrayscale&) = delete;
    TImageGrayscale& operator=(const TImageGrayscale&) = delete;

    // Stores the size and clears all height * stride bytes.
    void Allocate(int width, int height);
    void Reserve(int bytes);
    void Release();
    void Swap(TImageGrayscale& other);

    unsigned char* GetData() const { return data; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    int GetStride() const { return stride; }
    int GetCapacity() const { return capacity; }

    // As TImageColor::CropTo, one byte per pixel.
    void CropTo(TImageGrayscale& output, int x, int y, int w, int h) const;

private:
    int capacity = 0;
    unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "tests/imaging/imaging_test_util.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"

namespace {

// Writes a FreeImage bitmap to a file and releases it.
bool SaveBitmap(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const std::string& path)
{
    // The bitmap is released whether or not saving worked, so the caller must not touch it
    // afterwards.
    bool saved = FreeImage_Save(format, bitmap, path.c_str(), 0) != FALSE;
    FreeImage_Unload(bitmap);
    return saved;
}

// Copies stride times height bytes, not the capacity, so memory kept from an earlier, larger
// picture stays out of the comparison. The row padding is included: two pictures with equal pixels
// but different padding compare as different.
std::vector<unsigned char> Bytes(const TImageColor& image)
{
    const unsigned char* data = image.GetData();
    return std::vector<unsigned char>(data, data + image.GetStride() * image.GetHeight());
}

TEST(ImageColor, NewBufferIsEmpty)
{
    TImageColor color;
    EXPECT_EQ(color.GetData(), nullptr);
    EXPECT_EQ(color.GetWidth(), 0);
    EXPECT_EQ(color.GetHeight(), 0);
    EXPECT_EQ(color.GetStride(), 0);
    EXPECT_EQ(color.GetCapacity(), 0);
    TImageGrayscale grey;
    EXPECT_EQ(grey.GetData(), nullptr);
    EXPECT_EQ(grey.GetStride(), 0);
    EXPECT_EQ(grey.GetCapacity(), 0);
}

TEST(ImageColor, StridesArePaddedToFourBytes)
{
    struct Case {
        int width, colorStride, greyStride;
    };
    // A colour row takes 3 bytes per pixel and a grey row 1, both rounded up to a multiple of 4.
    // Width 5 gives 15, padded to 16, and 5, padded to 8; width 500 gives 1500 and 500, which need
    // no padding; width 501 gives 1503, padded to 1504, and 501, padded to 504.
    const Case cases[] = {{0, 0, 0}, {1, 4, 4}, {2, 8, 4}, {3, 12, 4}, {4, 12, 4},
                          {5, 16, 8}, {8, 24, 8}, {500, 1500, 500}, {501, 1504, 504}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        TImageColor color;
        color.Allocate(c.width, 3, true);
        EXPECT_EQ(color.GetStride(), c.colorStride);
        // On a new buffer the capacity is exactly the stride times the 3 rows.
        EXPECT_EQ(color.GetCapacity(), 3 * c.colorStride);
        TImageGrayscale grey;
        grey.Allocate(c.width, 3);
        EXPECT_EQ(grey.GetStride(), c.greyStride);
        EXPECT_EQ(grey.GetCapacity(), 3 * c.greyStride);
    }
}

TEST(ImageColor, AllocateReusesMemoryAndKeepsPixelsOfTheSameSize)
{
    TImageColor image;
    image.Allocate(5, -4, true);  // the absolute height
    EXPECT_EQ(image.GetHeight(), 4);
    // Five pixels take 15 bytes, padded to 16, and 4 such rows make 64.
    EXPECT_EQ(image.GetCapacity(), 64);
    EXPECT_TRUE(PaddingIsZero(image, 3));
    image.SetPixel(2, 3, 10, 20, 30);
    // The address is kept so that the later calls can be seen to reuse the memory rather than
    // replace it.
    const unsigned char* memory = image.GetData();

    image.Allocate(5, 4, false);  // same size: the pixels stay
    EXPECT_EQ(image.GetData(), memory);
    EXPECT_EQ(PixelAt(image, 2, 3)[1], 20);
    image.Allocate(5, 4, true);  // same size, cleared
    EXPECT_EQ(PixelAt(image, 2, 3)[1], 0);

    image.Allocate(2, 3, true);  // smaller: same memory, capacity kept
    EXPECT_EQ(image.GetData(), memory);
    // The stride follows the new width, 2 * 3 = 6 padded to 8, although the memory behind it is
    // still the 64 bytes of the first picture.
    EXPECT_EQ(image.GetStride(), 8);
    EXPECT_EQ(image.GetCapacity(), 64);

    image.Allocate(20, 20, true);  // larger: grows
    // Twenty pixels take 60 bytes, already a multiple of 4, so 1200 bytes are needed and the old
    // 64 cannot hold them.
    EXPECT_EQ(image.GetCapacity(), 60 * 20);
    // Writing the last pixel touches the far end of the grown memory.
    image.SetPixel(19, 19, 1, 2, 3);
    EXPECT_EQ(PixelAt(image, 19, 19)[2], 3);
}

TEST(ImageColor, AllocateAfterReleaseGetsMemoryAgain)
{
    TImageColor color;
    color.Allocate(6, 6, true);
    // Release drops the memory but not the dimensions. Allocate therefore cannot decide by
    // comparing sizes alone: with 6 x 6 still recorded, it would take the request for one already
    // met and leave the data null.
    color.Release();
    EXPECT_EQ(color.GetData(), nullptr);
    EXPECT_EQ(color.GetCapacity(), 0);
    EXPECT_EQ(color.GetWidth(), 6);  // the size stays
    color.Allocate(6, 6, true);      // the same size, but no memory to keep
    ASSERT_NE(color.GetData(), nullptr);
    color.SetPixel(5, 5, 9, 9, 9);
    EXPECT_EQ(PixelAt(color, 5, 5)[0], 9);

    TImageGrayscale grey;
    grey.Allocate(6, 6);
    grey.Release();
    grey.Allocate(6, 6);
    ASSERT_NE(grey.GetData(), nullptr);
    EXPECT_EQ(GreyAt(grey, 5, 5), 0);
}

TEST(ImageGrayscale, AllocateAlwaysClearsAndReusesMemory)
{
    TImageGrayscale grey;
    // Random content makes the clearing visible, since a buffer that was zero to begin with would
    // pass without it.
    FillRandom(grey, 9, 7, 1);
    const unsigned char* memory = grey.GetData();
    grey.Allocate(9, -7);
    EXPECT_EQ(grey.GetHeight(), 7);
    EXPECT_EQ(grey.GetData(), memory);
    // Runs over stride times height, 12 * 7 = 84 bytes, so the 3 padding bytes per row are checked
    // as well as the pixels.
    for (int i = 0; i < grey.GetStride() * grey.GetHeight(); ++i)
        ASSERT_EQ(grey.GetData()[i], 0) << i;
    grey.Allocate(3, 3);
    EXPECT_EQ(grey.GetData(), memory);
    // The 3 x 3 picture needs 4 * 3 = 12 bytes, but the capacity stays at the 84 bytes of the 9 x
    // 7 one.
    EXPECT_EQ(grey.GetCapacity(), 12 * 7);
    grey.Reserve(1000);
    EXPECT_EQ(grey.GetCapacity(), 1000);
    // A row of 31 pixels is padded to 32 bytes, and 32 * 31 = 992.
    grey.Allocate(31, 31);  // 992 bytes: fits into the reserved ones
    EXPECT_EQ(grey.GetCapacity(), 1000);
}

TEST(ImageColor, SetPixelIgnoresPositionsOutsideThePicture)
{
    TImageColor image;
    image.Allocate(5, 4, true);
    const std::vector<unsigned char> before = Bytes(image);
    // The picture is 5 x 4, so x = 5 and y = 4 are the first positions beyond it. Unchecked, (5,
    // 0) would start at byte 15, write the padding byte of row 0 and run on into row 1, and (-1,
    // 0) would write in front of the buffer.
    const int outside[][2] = {{-1, 0}, {5, 0}, {0, -1}, {0, 4}, {5, 4}, {-1, -1}, {100000, 2}};
    for (const auto& p : outside)
        image.SetPixel(p[0], p[1], 255, 255, 255);
    // Comparing whole buffers also catches a write that lands in the padding or wraps into a
    // neighbouring row.
    EXPECT_EQ(Bytes(image), before);

    // The last valid pixel is still written, which shows that the bounds check does not cut off
    // the right or bottom edge.
    image.SetPixel(4, 3, 1, 2, 3);
    EXPECT_EQ(PixelAt(image, 4, 3)[0], 1);
    EXPECT_EQ(PixelAt(image, 4, 3)[1], 2);
    EXPECT_EQ(PixelAt(image, 4, 3)[2], 3);
    EXPECT_TRUE(PaddingIsZero(image, 3));
}

TEST(ImageColor, GreyIsRoundedBt601Luma)
{
    struct Case {
        unsigned char r, g, b, grey;
    };
    // The weights are 0.299, 0.587 and 0.114. Pure green gives 0.587 * 255 = 149.685, rounded to
    // 150. The blues 5 and 4 give 0.57 and 0.456, which lie on either side of the rounding step
    // and become 1 and 0. The mixed colour (128, 64, 32) gives 38.272 + 37.568 + 3.648 = 79.488,
    // so 79.
    const Case cases[] = {
        {255, 0, 0, 76},     {0, 255, 0, 150},   {0, 0, 255, 29}, {255, 255, 255, 255},
        {0, 0, 0, 0},        {0, 0, 5, 1},       {0, 0, 4, 0},    {128, 64, 32, 79},
        {1, 1, 1, 1},        {254, 254, 254, 254},
    };
    // One pixel per case in a row whose width needs padding, read back
    // through the grey buffer's own stride.
    const int width = int(std::size(cases));
    // With 10 cases a colour row has 30 bytes padded to 32 and a grey row 10 padded to 12. The two
    // strides differ, so using one buffer's stride for the other would misplace the second row.
    TImageColor image;
    image.Allocate(width, 2, false);
    // Has to come before the pixels are set, as it overwrites the whole buffer. Afterwards only
    // the 2 padding bytes of each row still hold 0xEE, and none of that may reach the grey
    // padding.
    std::memset(image.GetData(), 0xEE, size_t(image.GetStride()) * 2);  // garbage padding
    for (int x = 0; x < width; ++x) {
        image.SetPixel(x, 0, cases[x].r, cases[x].g, cases[x].b);
        // The second row holds the cases in reverse, so a conversion that repeats or mixes up rows
        // gives wrong values.
        image.SetPixel(x, 1, cases[width - 1 - x].r, cases[width - 1 - x].g, cases[width - 1 - x].b);
    }
    TImageGrayscale grey;
    image.ToGrayscale(grey);
    ASSERT_EQ(grey.GetWidth(), width);
    ASSERT_EQ(grey.GetHeight(), 2);
    for (int x = 0; x < width; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(GreyAt(grey, x, 0), cases[x].grey);
        EXPECT_EQ(GreyAt(grey, x, 1), cases[width - 1 - x].grey);
    }
    EXPECT_TRUE(PaddingIsZero(grey, 1));
}

// Bitmaps written by FreeImage in a test directory and loaded back.
class ImageLoading : public testing::Test {
protected:
    // GoogleTest creates a new fixture object for each test, so the tests do not share this
    // directory object.
    TempDir dir;
};

TEST_F(ImageLoading, JpegLoadsTopRowFirstInRgbOrder)
{
    // Four quadrants of distinct colours; JPEG keeps them approximately.
    TImageColor source;
    source.Allocate(64, 48, true);
    const unsigned char colours[4][3] = {{220, 30, 30}, {30, 200, 40}, {20, 40, 210}, {240, 240, 20}};
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // The two comparisons form the quadrant number: 0 top left, 1 top right, 2 bottom
            // left, 3 bottom right. For (50, 10) this is 0 * 2 + 1 = 1, the green one. Since the
            // four colours differ, a flipped picture or swapped red and blue shows up.
            const unsigned char* c = colours[(y >= 24) * 2 + (x >= 32)];
            source.SetPixel(x, y, c[0], c[1], c[2]);
        }
    const std::string path = dir.File("quadrants.jpg");
    ASSERT_TRUE(SaveColorImage(source, path, 95));

    TImageColor loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    ASSERT_EQ(loaded.GetWidth(), 64);
    ASSERT_EQ(loaded.GetHeight(), 48);
    EXPECT_EQ(loaded.GetStride(), 192);
    // The probes are listed in the same quadrant order as the colours and lie well away from the
    // borders at x = 32 and y = 24, where lossy compression can mix neighbouring colours. Inside a
    // quadrant a deviation of 8 per channel is accepted.
    const int probes[4][2] = {{10, 10}, {50, 10}, {10, 40}, {50, 40}};
    for (int q = 0; q < 4; ++q)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(PixelAt(loaded, probes[q][0], probes[q][1])[k], colours[q][k], 8)
                << "quadrant " << q << " channel " << k;
}

TEST_F(ImageLoading, PalettePngLoadsWithExactColours)
{
    const int width = 5, height = 3;  // a width that needs padding
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 8);
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    // Red, green and blue get different values for the entries in use, so an exchanged channel is
    // noticed. Pixel (2, 1) has index 13 and must load as red 13, green 242 and blue 91.
    for (int i = 0; i < 256; ++i) {
        palette[i].rgbRed = BYTE(i);
        palette[i].rgbGreen = BYTE(255 - i);
        palette[i].rgbBlue = BYTE(i * 7);
        palette[i].rgbReserved = 0;
    }
    // Index of pixel (x, y), y counted from the top.
    auto index = [](int x, int y) { return BYTE(10 * y + x + 1); };
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, height - 1 - y);
        for (int x = 0; x < width; ++x)
            line[x] = index(x, y);
    }
    const std::string path = dir.File("palette.png");
    // SaveBitmap releases the bitmap, so neither it nor the palette pointer may be used from here
    // on.
    ASSERT_TRUE(SaveBitmap(bitmap, FIF_PNG, path));

    TImageColor loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    ASSERT_EQ(loaded.GetWidth(), width);
    ASSERT_EQ(loaded.GetHeight(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const unsigned char* p = PixelAt(loaded, x, y);
            EXPECT_EQ(p[0], index(x, y));
            EXPECT_EQ(p[1], 255 - index(x, y));
            // The cast repeats the wrap to one byte that was applied when the palette was filled.
            EXPECT_EQ(p[2], BYTE(index(x, y) * 7));
        }
    EXPECT_TRUE(PaddingIsZero(loaded, 3));
}

TEST_F(ImageLoading, ThirtyTwoBitImagesLoadWithoutAlpha)
{
    const int width = 3, height = 2;
    // Gives a different value for each position and channel without leaving the byte range: the
    // largest, at (2, 1) in channel 2, is 80 + 100 + 26 + 1 = 207.
    auto colour = [](int x, int y, int k) { return BYTE(40 * x + 100 * y + 13 * k + 1); };
    for (FREE_IMAGE_FORMAT format : {FIF_PNG, FIF_TIFF}) {
        SCOPED_TRACE(format);
        FIBITMAP* bitmap = FreeImage_Allocate(width, height, 32);
        for (int y = 0; y < height; ++y) {
            BYTE* line = FreeImage_GetScanLine(bitmap, height - 1 - y);
            for (int x = 0; x < width; ++x) {
                // The position of a channel within the 4 bytes depends on the platform's byte
                // order, so FreeImage's own constants are used instead of fixed offsets.
                line[4 * x + FI_RGBA_RED] = colour(x, y, 0);
                line[4 * x + FI_RGBA_GREEN] = colour(x, y, 1);
                line[4 * x + FI_RGBA_BLUE] = colour(x, y, 2);
                line[4 * x + FI_RGBA_ALPHA] = 255;
            }
        }
        const std::string path = dir.File(format == FIF_PNG ? "rgba.png" : "rgba.tif");
        ASSERT_TRUE(SaveBitmap(bitmap, format, path));
        TImageColor loaded;
        ASSERT_TRUE(loaded.LoadFromFile(path));
        ASSERT_EQ(loaded.GetWidth(), width);
        ASSERT_EQ(loaded.GetHeight(), height);
        // Both formats are lossless, so the colours are compared exactly. An alpha byte left in
        // the data would shift the channels from the second pixel on.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(PixelAt(loaded, x, y)[k], colour(x, y, k)) << x << "," << y << "," << k;
    }
}

TEST_F(ImageLoading, FailuresLeaveTheBufferAsItWas)
{
    WriteFile(dir.File("text.jpg"), "this is not a picture");
    WriteFile(dir.File("noformat"), "neither");
    // Four different ways to fail: no file at all, a known extension with foreign content, neither
    // signature nor extension, and a directory in place of a file.
    const std::string cases[] = {dir.File("missing.jpg"), dir.File("text.jpg"), dir.File("noformat"),
                                 dir.Path().string()};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        // A failed load must leave a new buffer without memory or size, and must not disturb the
        // picture that the second buffer already holds.
        TImageColor fresh;
        EXPECT_FALSE(fresh.LoadFromFile(path));
        EXPECT_EQ(fresh.GetData(), nullptr);
        EXPECT_EQ(fresh.GetWidth(), 0);
        EXPECT_EQ(fresh.GetHeight(), 0);

        TImageColor kept;
        FillSolid(kept, 3, 2, 1, 2, 3);
        EXPECT_FALSE(kept.LoadFromFile(path));
        EXPECT_EQ(kept.GetWidth(), 3);
        EXPECT_EQ(PixelAt(kept, 2, 1)[2], 3);
    }
}

TEST_F(ImageLoading, SavedPhotoRoundTripsLosslessly)
{
    TImageColor photo;
    FillPhotoLike(photo, 37, 21, 5);
    // PNG is lossless, which allows the byte comparison below; the same check on a JPEG would
    // fail. At width 37 a row has 111 bytes of pixels, so the one padding byte has to agree too.
    const std::string path = dir.File("photo.png");
    ASSERT_TRUE(SaveColorImage(photo, path));
    TImageColor loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(Bytes(loaded), Bytes(photo));

    TImageColor again;
    FillPhotoLike(again, 37, 21, 5);
    EXPECT_EQ(Bytes(again), Bytes(photo)) << "the same seed gives the same picture";
    // Changing only the last argument must change the picture; otherwise the equality just checked
    // would say nothing about the seed.
    FillPhotoLike(again, 37, 21, 6);
    EXPECT_NE(Bytes(again), Bytes(photo));
}

TEST(ImageCrop, FullCropReproducesPixelsWithCleanPadding)
{
    TImageColor source;
    FillRandom(source, 7, 5, 3);  // garbage in the padding
    TImageColor crop;
    source.CropTo(crop, 0, 0, 7, 5);
    ASSERT_EQ(crop.GetWidth(), 7);
    ASSERT_EQ(crop.GetHeight(), 5);
    EXPECT_EQ(crop.GetStride(), 24);
    // Compares 7 * 3 = 21 bytes of each row and leaves out the 3 padding bytes, because they are
    // random in the source and must be zero in the crop.
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(std::memcmp(PixelAt(crop, 0, y), PixelAt(source, 0, y), 21), 0) << y;
    EXPECT_TRUE(PaddingIsZero(crop, 3));

    TImageGrayscale grey, greyCrop;
    FillRandom(grey, 7, 5, 4);
    grey.CropTo(greyCrop, 0, 0, 7, 5);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(std::memcmp(greyCrop.GetData() + y * greyCrop.GetStride(),
                              grey.GetData() + y * grey.GetStride(), 7),
                  0);
    EXPECT_TRUE(PaddingIsZero(greyCrop, 1));
}

TEST(ImageCrop, RectanglesAreClippedToThePicture)
{
    struct Case {
        int x, y, w, h;              // requested
        int left, top, cw, ch;       // the part inside a 10 x 8 picture
    };
    // The expected part is the overlap of the request with the picture. For (-3, 2, 5, 3) the
    // right end is -3 + 5 = 2, so columns 0 and 1 remain and the width is 2. A request without
    // overlap gives 0 x 0, even if only one direction misses. In the last row x + w is 2147485000,
    // above the largest 32-bit int, so the end cannot be computed in plain int.
    const Case cases[] = {
        {2, 3, 4, 2, 2, 3, 4, 2},       // inside
        {-5, -5, 30, 30, 0, 0, 10, 8},  // around the whole picture
        {-3, 2, 5, 3, 0, 2, 2, 3},      // over the left edge
        {7, 6, 30, 30, 7, 6, 3, 2},     // over the right and bottom edges
        {0, -20, 4, 21, 0, 0, 4, 1},    // over the top edge
        {10, 0, 5, 5, 0, 0, 0, 0},      // right of the picture
        {0, 8, 5, 5, 0, 0, 0, 0},       // below it
        {-30, -30, 30, 30, 0, 0, 0, 0}, // above left, touching the corner
        {3, 3, 0, 4, 0, 0, 0, 0},       // no width
        {3, 3, -4, 4, 0, 0, 0, 0},      // negative size
        {2147483000, 0, 2000, 5, 0, 0, 0, 0},  // far away, no overflow
    };
    TImageColor source;
    FillRandom(source, 10, 8, 7);
    TImageGrayscale grey;
    FillRandom(grey, 10, 8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        TImageColor crop;
        FillSolid(crop, 50, 50, 1, 1, 1);  // a previous picture is replaced
        source.CropTo(crop, c.x, c.y, c.w, c.h);
        ASSERT_EQ(crop.GetWidth(), c.cw);
        ASSERT_EQ(crop.GetHeight(), c.ch);
        // Row y of the crop is row top + y of the source. For an empty result the loop does not
        // run, so the zeros given for left and top in those cases are not used.
        for (int y = 0; y < c.ch; ++y)
            ASSERT_EQ(std::memcmp(PixelAt(crop, 0, y), PixelAt(source, c.left, c.top + y), 3 * size_t(c.cw)), 0);
        EXPECT_TRUE(PaddingIsZero(crop, 3));

        TImageGrayscale greyCrop;
        grey.CropTo(greyCrop, c.x, c.y, c.w, c.h);
        ASSERT_EQ(greyCrop.GetWidth(), c.cw);
        ASSERT_EQ(greyCrop.GetHeight(), c.ch);
        for (int y = 0; y < c.ch; ++y)
            for (int x = 0; x < c.cw; ++x)
                ASSERT_EQ(GreyAt(greyCrop, x, y), GreyAt(grey, c.left + x, c.top + y));
    }
}

TEST(ImageCrop, CropOntoItself)
{
    TImageColor image;
    FillRandom(image, 6, 6, 9);
    TImageColor expected;
    // The reference crop goes to a separate buffer and has to be made first, because the next call
    // overwrites the source.
    image.CropTo(expected, 1, 2, 3, 3);
    image.CropTo(image, 1, 2, 3, 3);
    ASSERT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(Bytes(image), Bytes(expected));

    TImageGrayscale grey, greyExpected;
    FillRandom(grey, 6, 6, 10);
    grey.CropTo(greyExpected, 4, 4, 9, 9);
    // The request is clipped as well: from 4 on, a 6 x 6 picture has only 2 columns and 2 rows
    // left.
    grey.CropTo(grey, 4, 4, 9, 9);
    ASSERT_EQ(grey.GetWidth(), 2);
    EXPECT_EQ(GreyAt(grey, 1, 1), GreyAt(greyExpected, 1, 1));
}

TEST(ImageEmpty, ConversionsOfAnEmptyBufferGiveValidBuffers)
{
    // Never allocated, so its data pointer is null and the conversions must not read from it.
    const TImageColor empty;
    TImageGrayscale grey;
    empty.ToGrayscale(grey);
    EXPECT_EQ(grey.GetWidth(), 0);
    EXPECT_EQ(grey.GetHeight(), 0);

    TImageColor resized;
    // The target starts out light grey so that pixels left over from before would be seen.
    // Resizing from nothing must still deliver the requested 10 x 7, entirely black.
    FillSolid(resized, 3, 3, 200, 200, 200);
    empty.ResizeTo(resized, 10, 7);
    ASSERT_EQ(resized.GetWidth(), 10);
    ASSERT_EQ(resized.GetHeight(), 7);
    ASSERT_NE(resized.GetData(), nullptr);
    for (int i = 0; i < resized.GetStride() * 7; ++i)
        ASSERT_EQ(resized.GetData()[i], 0) << i;

    TImageColor crop;
    empty.CropTo(crop, 0, 0, 5, 5);
    EXPECT_EQ(crop.GetWidth(), 0);
    EXPECT_EQ(crop.GetHeight(), 0);
    TImageGrayscale greyCrop;
    // The grey buffer is 0 x 0 since the conversion above, so this crops an empty picture from a
    // negative position.
    grey.CropTo(greyCrop, -1, -1, 5, 5);
    EXPECT_EQ(greyCrop.GetWidth(), 0);
}

TEST(ImageResize, SameSizeCopiesAndUniformStaysUniform)
{
    TImageColor source;
    FillRandom(source, 13, 9, 11);
    TImageColor copy;
    source.ResizeTo(copy, 13, 9);
    // 13 * 3 = 39 bytes per row must match exactly: scaling to the same size may not smooth or
    // round the pixels.
    for (int y = 0; y < 9; ++y)
        ASSERT_EQ(std::memcmp(PixelAt(copy, 0, y), PixelAt(source, 0, y), 39), 0) << y;

    TImageColor uniform;
    FillSolid(uniform, 40, 30, 10, 128, 250);
    // Covers shrinking, an unchanged size, enlarging, and 5 x 200, which shrinks one direction
    // while enlarging the other. With a uniform source, filter weights that do not add up to one,
    // or a wrong treatment of the borders, would shift the colour.
    const int sizes[][2] = {{1, 1}, {7, 3}, {40, 30}, {123, 77}, {5, 200}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        TImageColor out;
        uniform.ResizeTo(out, size[0], size[1]);
        ASSERT_EQ(out.GetWidth(), size[0]);
        ASSERT_EQ(out.GetHeight(), size[1]);
        for (int y = 0; y < size[1]; ++y)
            for (int x = 0; x < size[0]; ++x) {
                const unsigned char* p = PixelAt(out, x, y);
                ASSERT_TRUE(p[0] == 10 && p[1] == 128 && p[2] == 250) << x << "," << y;
            }
        EXPECT_TRUE(PaddingIsZero(out, 3));
    }
}

TEST(ImageResize, ScalesTheWholePicture)
{
    // Left half black, right half white: halving keeps the halves, with
    // overshoot clamped; the thumbnail onto itself gives the same result.
    TImageColor source;
    source.Allocate(40, 20, true);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            source.SetPixel(x, y, 255, 255, 255);
    TImageColor half;
    source.ResizeTo(half, 20, 10);
    ASSERT_EQ(half.GetWidth(), 20);
    for (int y = 0; y < 10; ++y) {
        // The border between black and white falls between columns 9 and 10 of the result. Columns
        // 8 and 11 must already be pure; the two in between may blend and are covered by the
        // comparison of neighbours below.
        EXPECT_EQ(PixelAt(half, 0, y)[0], 0);
        EXPECT_EQ(PixelAt(half, 8, y)[1], 0);
        EXPECT_EQ(PixelAt(half, 11, y)[1], 255);
        EXPECT_EQ(PixelAt(half, 19, y)[2], 255);
        for (int x = 1; x < 20; ++x)
            EXPECT_GE(PixelAt(half, x, y)[0], PixelAt(half, x - 1, y)[0]) << "monotonic at " << x;
    }
    // The source doubles as the target, so this has to come last; the result must equal the one
    // made into a separate buffer.
    source.ResizeTo(source, 20, 10);
    EXPECT_EQ(Bytes(source), Bytes(half));
}

// Only some rows of a scaling are each exactly the rows ResizeTo makes, so
// that a thumbnail of which only a part is shown can be made in part.
TEST(ImageResize, RowsOfAScalingEqualThoseOfTheWholeScaling)
{
    TImageColor source;
    FillRandom(source, 7, 40, 3);
    struct Case {
        int width, height, first, count, expectedFirst, expectedCount;
    };
    // Rows past the end are cut off: 850 + 100 is beyond 900, so 50 remain, and starting at 900
    // leaves none. A negative start is moved to 0 but keeps its count, so -5 with 10 rows gives
    // rows 0 to 9. This differs from CropTo, where the same range would leave 5. The last case
    // widens the 7 x 40 source while shrinking its height.
    const Case cases[] = {
        {160, 900, 0, 900, 0, 900},     {160, 900, 391, 119, 391, 119}, {160, 900, 850, 100, 850, 50},
        {160, 900, -5, 10, 0, 10},      {160, 900, 900, 3, 900, 0},     {13, 5, 2, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " rows " << c.first << "+" << c.count);
        TImageColor whole;
        source.ResizeTo(whole, c.width, c.height);
        TImageColor rows;
        source.ResizeRowsTo(rows, c.width, c.height, c.first, c.count);
        // When no rows are expected the width is compared with itself, so the test leaves the
        // width of an empty result open.
        ASSERT_EQ(rows.GetWidth(), c.expectedCount > 0 ? c.width : rows.GetWidth());
        ASSERT_EQ(rows.GetHeight(), c.expectedCount);
        // Row r of the partial result stands for row expectedFirst + r of the whole one. Only
        // pixel bytes are compared, for example 13 * 3 = 39 of the 40 in a row.
        for (int r = 0; r < c.expectedCount; ++r)
            ASSERT_EQ(0, std::memcmp(PixelAt(rows, 0, r), PixelAt(whole, 0, c.expectedFirst + r), size_t(c.width) * 3))
                << "row " << r;
    }
}

// ---------------------------------------------------------------------------
// Every FreeImage type that has a standard 8-bit form loads.

// A 2 x 1 bitmap of the type whose two pixels are set by fill.
template <class TFill>
FIBITMAP* TwoPixels(FREE_IMAGE_TYPE type, int bpp, TFill&& fill)
{
    FIBITMAP* bitmap = FreeImage_AllocateT(type, 2, 1, bpp);
    if (bitmap)
        fill(FreeImage_GetScanLine(bitmap, 0), bitmap);
    return bitmap;
}

// Copies the raw bytes of both values into the line, which must have room for two of T. Callers
// name T explicitly: from plain literals it would be deduced as int, and for a 16-bit type 8 bytes
// would be written instead of 4.
template <class T>
void SetTwo(BYTE* line, T first, T second)
{
    T values[2] = {first, second};
    std::memcpy(line, values, sizeof values);
}

TEST(ImageTypes, EveryTypeWithAnEightBitFormLoadsAsColour)
{
    // The bitmaps are created while the table is built and released one at a time in the loop
    // below.
    struct Case {
        const char* name;
        FIBITMAP* bitmap;
        bool loads;
        unsigned char first[3], second[3];
    };
    auto palette = [](FIBITMAP* bitmap) {
        RGBQUAD* colours = FreeImage_GetPalette(bitmap);
        colours[0] = RGBQUAD{30, 20, 10, 0};  // blue, green, red
        colours[1] = RGBQUAD{50, 100, 200, 0};
    };
    // Depths of 16 bits unsigned keep the high byte without rounding: 0x12ff becomes 0x12. Other
    // numeric types are stretched so that the smaller value becomes 0 and the larger 255, as with
    // -100 and 300. In the palette cases pixel 0 uses the high bits of a byte: 0x40 is binary
    // 01000000, so the 1-bit pixels are 0 and 1, and 0x01 gives the same indices at 4 bits.
    const Case cases[] = {
        {"16-bit grey: the high byte", TwoPixels(FIT_UINT16, 16, [](BYTE* l, FIBITMAP*) { SetTwo<uint16_t>(l, 0x12ff, 0xff00); }),
         true, {0x12, 0x12, 0x12}, {0xff, 0xff, 0xff}},
        {"16-bit colour", TwoPixels(FIT_RGB16, 48, [](BYTE* l, FIBITMAP*) {
             SetTwo<FIRGB16>(l, FIRGB16{0x1200, 0x3400, 0x5600}, FIRGB16{0xff00, 0, 0x0100});
         }),
         true, {0x12, 0x34, 0x56}, {0xff, 0, 1}},
        {"16-bit colour with alpha", TwoPixels(FIT_RGBA16, 64, [](BYTE* l, FIBITMAP*) {
             SetTwo<FIRGBA16>(l, FIRGBA16{0x1200, 0x3400, 0x5600, 0}, FIRGBA16{0xff00, 0, 0x0100, 0xffff});
         }),
         true, {0x12, 0x34, 0x56}, {0xff, 0, 1}},
        {"signed 16-bit: scaled from the least to the largest", TwoPixels(FIT_INT16, 16, [](BYTE* l, FIBITMAP*) { SetTwo<int16_t>(l, -100, 300); }),
         true, {0, 0, 0}, {255, 255, 255}},
        {"32-bit integers", TwoPixels(FIT_UINT32, 32, [](BYTE* l, FIBITMAP*) { SetTwo<uint32_t>(l, 7, 70000); }),
         true, {0, 0, 0}, {255, 255, 255}},
        {"signed 32-bit integers", TwoPixels(FIT_INT32, 32, [](BYTE* l, FIBITMAP*) { SetTwo<int32_t>(l, 5, -5); }),
         true, {255, 255, 255}, {0, 0, 0}},
        {"float", TwoPixels(FIT_FLOAT, 32, [](BYTE* l, FIBITMAP*) { SetTwo<float>(l, 0.25f, 0.75f); }),
         true, {0, 0, 0}, {255, 255, 255}},
        {"double", TwoPixels(FIT_DOUBLE, 64, [](BYTE* l, FIBITMAP*) { SetTwo<double>(l, 2.0, -1.0); }),
         true, {255, 255, 255}, {0, 0, 0}},
        {"complex: the magnitude", TwoPixels(FIT_COMPLEX, 128, [](BYTE* l, FIBITMAP*) {
             // The magnitude of 3 + 4i is 5 and that of the second pixel 0, so they become 255 and
             // 0.
             SetTwo<FICOMPLEX>(l, FICOMPLEX{3.0, 4.0}, FICOMPLEX{0.0, 0.0});
         }),
         true, {255, 255, 255}, {0, 0, 0}},
        {"float colour: no 8-bit form", TwoPixels(FIT_RGBF, 96, [](BYTE* l, FIBITMAP*) {
             SetTwo<FIRGBF>(l, FIRGBF{0.5f, 0.5f, 0.5f}, FIRGBF{1, 1, 1});
         }),
         false, {}, {}},
        {"1-bit palette", TwoPixels(FIT_BITMAP, 1, [&](BYTE* l, FIBITMAP* b) { palette(b); l[0] = 0x40; }),
         true, {10, 20, 30}, {200, 100, 50}},
        {"4-bit palette", TwoPixels(FIT_BITMAP, 4, [&](BYTE* l, FIBITMAP* b) { palette(b); l[0] = 0x01; }),
         true, {10, 20, 30}, {200, 100, 50}},
        {"8-bit palette", TwoPixels(FIT_BITMAP, 8, [&](BYTE* l, FIBITMAP* b) { palette(b); SetTwo<uint8_t>(l, 1, 0); }),
         true, {200, 100, 50}, {10, 20, 30}},
        {"32-bit colour: without alpha", TwoPixels(FIT_BITMAP, 32, [](BYTE* l, FIBITMAP*) {
             // The bytes are in the order blue, green, red, alpha. The first pixel has alpha 0 and
             // still must load as (1, 2, 3): alpha is dropped, not blended in.
             const BYTE bgra[8] = {3, 2, 1, 0, 6, 5, 4, 255};
             std::memcpy(l, bgra, sizeof bgra);
         }),
         true, {1, 2, 3}, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.bitmap, nullptr);
        TImageColor picture;
        EXPECT_EQ(picture.LoadFromBitmap(c.bitmap), c.loads);
        // Released before the pixels are compared, so the picture has to hold its own copy of
        // them.
        FreeImage_Unload(c.bitmap);
        if (!c.loads) {
            EXPECT_EQ(picture.GetWidth(), 0);
            continue;
        }
        ASSERT_EQ(picture.GetWidth(), 2);
        ASSERT_EQ(picture.GetHeight(), 1);
        EXPECT_EQ(std::vector<unsigned char>(PixelAt(picture, 0, 0), PixelAt(picture, 0, 0) + 3),
                  std::vector<unsigned char>(c.first, c.first + 3));
        EXPECT_EQ(std::vector<unsigned char>(PixelAt(picture, 1, 0), PixelAt(picture, 1, 0) + 3),
                  std::vector<unsigned char>(c.second, c.second + 3));
    }
}

// The bytes of a small JPEG whose header claims width x height pixels.
std::string JpegClaiming(const TempDir& dir, int width, int height)
{
    // Uses the same file name on each call, so an earlier file is overwritten; the returned string
    // is independent of it. If writing fails the result is empty.
    const std::string path = dir.File("claim.jpg");
    return SaveJpegClaimingSize(path, width, height) ? ReadFile(path) : std::string();
}

TEST_F(ImageLoading, BadFilesAndPicturesAboveTheBudget)
{
    TImageColor photo;
    FillPhotoLike(photo, 64, 48, 5);
    ASSERT_TRUE(SaveColorImage(photo, dir.File("photo.jpg"), 90));
    const std::string jpeg = ReadFile(dir.File("photo.jpg"));
    const std::string bomb = JpegClaiming(dir, 60000, 60000);
    ASSERT_FALSE(bomb.empty());
    // A 16-bit grey PNG, once refused.
    FIBITMAP* deep = FreeImage_AllocateT(FIT_UINT16, 3, 2, 16);
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 3; ++x)
            reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(deep, y))[x] = uint16_t(0x4000 + 0x100 * (x + 3 * y));
    ASSERT_TRUE(SaveBitmap(deep, FIF_PNG, dir.File("deep.png")));

    struct Case {
        const char* name;
        std::string bytes;  // empty: the file "deep.png" as written
        TLoadResult result;
        long long width, height;
    };
    const Case cases[] = {
        {"header of 60000 x 60000", bomb, TLoadResult::TooLarge, 60000, 60000},
        {"header of 16385 x 16384", JpegClaiming(dir, 16385, 16384), TLoadResult::TooLarge, 16385, 16384},
        {"16384 x 16384 claimed by a few hundred bytes", JpegClaiming(dir, 16384, 16384), TLoadResult::Unreadable, 0, 0},
        {"0 bytes", std::string(), TLoadResult::Unreadable, 0, 0},
        {"not a picture", "just some text\n", TLoadResult::Unreadable, 0, 0},
        {"first 100 bytes of a JPEG", jpeg.substr(0, 100), TLoadResult::Unreadable, 0, 0},
        {"16-bit grey PNG", "deep", TLoadResult::Loaded, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File("deep.png");
        if (c.bytes != "deep") {
            path = dir.File("case.jpg");
            WriteFile(path, c.bytes);
        }
        TImageColor picture;
        FillSolid(picture, 5, 4, 1, 2, 3);
        const std::vector<unsigned char> before = Bytes(picture);
        long long width = 0, height = 0;
        EXPECT_EQ(picture.Load(path, &width, &height), c.result);
        if (c.result == TLoadResult::Loaded) {
            ASSERT_EQ(picture.GetWidth(), 3);
            ASSERT_EQ(picture.GetHeight(), 2);
            // The bottom row is FreeImage's scan line 0: the high byte of 0x4200.
            EXPECT_EQ(PixelAt(picture, 2, 1)[0], 0x42);
            continue;
        }
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_FALSE(picture.LoadFromFile(path));
        EXPECT_EQ(picture.GetWidth(), 5);
        EXPECT_EQ(Bytes(picture), before);
    }
}

// The size of a JPEG is read from its frame header wherever that lies: after
// long application data, after fill bytes or a stray byte. A file whose
// segments run past its end does not load.
TEST_F(ImageLoading, JpegFrameSizeWhereverTheFrameHeaderLies)
{
    const std::string bomb = JpegClaiming(dir, 60000, 40000);
    ASSERT_FALSE(bomb.empty());
    TImageColor photo;
    FillPhotoLike(photo, 64, 48, 9);
    ASSERT_TRUE(SaveColorImage(photo, dir.File("photo.jpg"), 90));
    const std::string jpeg = ReadFile(dir.File("photo.jpg"));
    TImageColor expected;
    // JPEG is lossy, so the reference is the decoded file and not the photo it was made from.
    ASSERT_TRUE(expected.LoadFromFile(dir.File("photo.jpg")));

    // An application segment of n payload bytes, right after the start of
    // image.
    auto withApplicationData = [](const std::string& bytes, size_t n) {
        std::string segment = "\xFF\xE1";
        // The length field has two bytes, high byte first, and counts itself, hence n + 2. For n =
        // 10000 it is 10002, stored as 0x27 0x12. It cannot exceed 65535, so n may be at most
        // 65533. The segment goes after the first 2 bytes, the start of image marker.
        segment += char((n + 2) >> 8);
        segment += char((n + 2) & 0xFF);
        segment += std::string(n, 'x');
        return bytes.substr(0, 2) + segment + bytes.substr(2);
    };
    // Bytes put right before the frame marker.
    auto beforeFrame = [](const std::string& bytes, const std::string& inserted) {
        // Looks for the marker of a baseline frame. Without one the result is empty, which the
        // check at the top of the loop reports.
        const size_t frame = bytes.find("\xFF\xC0");
        return frame == std::string::npos ? std::string() : bytes.substr(0, frame) + inserted + bytes.substr(frame);
    };
    struct Case {
        const char* name;
        std::string bytes;
        TLoadResult result;
    };
    // One segment cannot reach past 64 KiB, so two of 65000 bytes are nested, which moves the
    // frame header back by 2 * 65004 = 130008 bytes. The stray zero byte is built with a count,
    // since a literal would end at it and give an empty string. The segment running past the end
    // announces 0xFFF0 = 65520 bytes but only 5 follow.
    const Case cases[] = {
        {"frame header beyond the first 4 KiB", withApplicationData(bomb, 10000), TLoadResult::TooLarge},
        {"frame header beyond 64 KiB", withApplicationData(withApplicationData(bomb, 65000), 65000),
         TLoadResult::TooLarge},
        {"fill bytes before the frame marker", beforeFrame(bomb, "\xFF\xFF\xFF"), TLoadResult::TooLarge},
        {"a stray byte before the frame marker", beforeFrame(bomb, std::string(1, '\0')), TLoadResult::TooLarge},
        {"a photo with long application data", withApplicationData(jpeg, 10000), TLoadResult::Loaded},
        {"a segment running past the end", bomb.substr(0, 2) + "\xFF\xE1\xFF\xF0" + "short",
         TLoadResult::Unreadable},
        {"only the start of image", bomb.substr(0, 2), TLoadResult::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        WriteFile(dir.File("case.jpg"), c.bytes);
        TImageColor picture;
        long long width = 0, height = 0;
        EXPECT_EQ(picture.Load(dir.File("case.jpg"), &width, &height), c.result);
        if (c.result == TLoadResult::TooLarge) {
            // The exact size proves that the frame header was found. Its 2.4 billion pixels also
            // exceed a 32-bit int.
            EXPECT_EQ(width, 60000);
            EXPECT_EQ(height, 40000);
        }
        if (c.result == TLoadResult::Loaded) {
            EXPECT_EQ(picture.GetWidth(), 64);
            // Skipped application data must not change a single pixel.
            EXPECT_EQ(Bytes(picture), Bytes(expected));
        }
    }
}

}  // namespace

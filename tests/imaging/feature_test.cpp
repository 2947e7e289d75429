/*
 * Compares the HSV and LBP histogram features with slow pixel-by-pixel versions, with bins worked
 * out by hand, and, for lists of rectangles, with the same feature run on each crop. Pictures are
 * made in code from fixed seeds, so a failure repeats. Comparisons are exact on purpose: a faster
 * path has to give the same doubles, and only the sums of a histogram get a tolerance. The helpers
 * Hsv and Lbp run a feature on a fresh vector, check its name and hand back the values for
 * comparison with ReferenceHsv, ReferenceLbp or OneBin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "tests/imaging/imaging_test_util.h"
#include "tests/support/test_images.h"

namespace {

// ---------------------------------------------------------------------------
// Plain implementations of the two histograms (see ReferenceHsvBin); the
// fast features must give exactly the same values.

std::vector<double> ReferenceHsv(const TImageColor& image)
{
    std::vector<double> values(256, 0.0);
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const unsigned char* p = PixelAt(image, x, y);
            // Counting in doubles is exact for whole numbers of this size, so the single division
            // below is the only step that rounds. That is what makes an exact comparison with the
            // feature possible.
            values[ReferenceHsvBin(p[0], p[1], p[2])] += 1.0;
        }
    // Needs a picture with pixels: with none this would be 0.0 / 0, which is NaN. The empty
    // picture is therefore tested against plain zeros instead.
    for (double& v : values)
        v /= double(image.GetWidth() * image.GetHeight());
    return values;
}

std::vector<double> ReferenceLbp(const TImageGrayscale& image)
{
    std::vector<double> values(256, 0.0);
    // The position in this table is the bit number, row by row from the upper left and without the
    // centre: up left is 1, up 2, up right 4, left 8, right 16, down left 32, down 64, down right
    // 128. Changing the order changes the codes.
    static const int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (int y = 1; y < image.GetHeight() - 1; ++y)
        for (int x = 1; x < image.GetWidth() - 1; ++x) {
            int code = 0;
            // Strictly brighter: an equal neighbour leaves its bit at 0, so a flat area has code
            // 0.
            for (int bit = 0; bit < 8; ++bit)
                if (GreyAt(image, x + offsets[bit][0], y + offsets[bit][1]) > GreyAt(image, x, y))
                    code += 1 << bit;
            values[code] += 1.0;
        }
    // Only interior pixels are counted, so a 4 x 3 picture divides by 2 * 1 = 2. Width and height
    // must both be at least 3 here.
    for (double& v : values)
        v /= double((image.GetWidth() - 2) * (image.GetHeight() - 2));
    return values;
}

std::vector<double> Values(const TFeatureVector& vector)
{
    // Copies the values out, so the result outlives the feature vector and can be compared with ==
    // as a whole.
    return std::vector<double>(vector.GetData(), vector.GetData() + vector.GetLength());
}

std::vector<double> Hsv(const TImageColor& image)
{
    TFeatureHsv feature;
    TFeatureVector vector;
    feature.ProcessColor(image, vector);
    EXPECT_EQ(vector.GetName(), "hsv");
    return Values(vector);
}

std::vector<double> Lbp(const TImageGrayscale& image)
{
    TFeatureLbp feature;
    TFeatureVector vector;
    feature.ProcessGrayscale(image, vector);
    EXPECT_EQ(vector.GetName(), "lbp");
    return Values(vector);
}

// A histogram with 1.0 in one bin.
std::vector<double> OneBin(int bin)
{
    std::vector<double> values(256, 0.0);
    values[size_t(bin)] = 1.0;
    return values;
}

// A grey picture from rows of values, top row first.
void MakeGrey(TImageGrayscale& image, const std::vector<std::vector<int>>& rows)
{
    // The width comes from the first row, so there must be at least one row and none may be longer
    // than the first. Writing goes through the stride, since a row in memory can be longer than
    // the picture is wide.
    image.Allocate(int(rows[0].size()), int(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            image.GetData()[y * size_t(image.GetStride()) + x] = static_cast<unsigned char>(rows[y][x]);
}

TEST(FeatureBase, FlagsNamesAndDefaults)
{
    TFeatureHsv hsv;
    EXPECT_EQ(hsv.GetName(), "hsv");
    EXPECT_TRUE(hsv.NeedsColor());
    EXPECT_FALSE(hsv.NeedsGrayscale());
    TFeatureLbp lbp;
    EXPECT_EQ(lbp.GetName(), "lbp");
    EXPECT_TRUE(lbp.NeedsGrayscale());
    EXPECT_FALSE(lbp.NeedsColor());

    // The base computations give no values and leave the name alone.
    struct TPlain : TFeature {};
    TPlain plain;
    TFeatureVector vector;
    vector.SetName("kept");
    // Starts from a length other than 0, so that the 0 expected below shows that the call really
    // emptied the vector. The same is done before each of the next two calls.
    vector.SetLength(5);
    TImageColor color;
    FillSolid(color, 2, 2, 1, 2, 3);
    plain.ProcessColor(color, vector);
    EXPECT_EQ(vector.GetLength(), 0u);
    vector.SetLength(5);
    TImageGrayscale grey;
    plain.ProcessGrayscale(grey, vector);
    EXPECT_EQ(vector.GetLength(), 0u);
    EXPECT_EQ(vector.GetName(), "kept");
    // The built-in features ignore the picture kind they do not need.
    vector.SetLength(5);
    hsv.ProcessGrayscale(grey, vector);
    EXPECT_EQ(vector.GetLength(), 0u);
}

TEST(FeatureHsv, BinsOfSinglePixels)
{
    struct Case {
        unsigned char r, g, b;
        int bin;
    };
    const Case cases[] = {
        {255, 0, 0, 15},    {0, 255, 0, 95},     {0, 0, 255, 175},   {255, 255, 0, 47},
        {0, 255, 255, 127}, {255, 0, 255, 223},  {255, 255, 255, 3}, {128, 128, 128, 2},
        {0, 0, 0, 0},       {200, 100, 50, 11},  {190, 50, 100, 250}, {63, 63, 64, 161},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        // The reference itself is held against the table first, because the larger pictures below
        // have nothing but the reference to be compared with.
        EXPECT_EQ(ReferenceHsvBin(c.r, c.g, c.b), c.bin);
        TImageColor pixel;
        FillSolid(pixel, 1, 1, c.r, c.g, c.b);
        // With a single pixel the histogram is 1 / 1 in its bin and 0 elsewhere, so a wrong bin
        // can't be hidden by other pixels.
        EXPECT_EQ(Hsv(pixel), OneBin(c.bin));
    }
}

TEST(FeatureHsv, HistogramsEqualThePlainComputation)
{
    struct Case {
        int width, height;
        unsigned seed;
    };
    // Includes single pixels, single rows and single columns, and odd widths whose rows do not
    // fill their stride.
    const Case cases[] = {{1, 1, 1}, {5, 3, 2}, {7, 9, 3}, {64, 1, 4}, {1, 50, 5}, {33, 17, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        TImageColor image;
        FillRandom(image, c.width, c.height, c.seed);
        EXPECT_EQ(Hsv(image), ReferenceHsv(image));
    }
    TImageColor photo;
    FillPhotoLike(photo, 160, 120, 9);
    const std::vector<double> values = Hsv(photo);
    EXPECT_EQ(values, ReferenceHsv(photo));
    double sum = 0.0;
    for (double v : values)
        sum += v;
    // Each bin is count / 19200 and is rounded on its own, so the sum may miss 1.0 by a few last
    // digits.
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(FeatureHsv, ReadsThroughTheStrideOnly)
{
    // The same pixels with different padding, and as a crop of a larger
    // picture, give the same histogram.
    TImageColor clean, dirty, large, crop;
    // Five colour pixels take 15 bytes and a row takes 16, so each row has a padding byte. Reading
    // it as pixel data would make the two histograms differ.
    FillRandom(clean, 5, 6, 21, 0x00);
    FillRandom(dirty, 5, 6, 21, 0xFF);
    EXPECT_EQ(Hsv(clean), Hsv(dirty));
    FillRandom(large, 20, 20, 22);
    // The crop is 5 wide and 6 high, with its upper left corner at (3, 4).
    large.CropTo(crop, 3, 4, 5, 6);
    EXPECT_EQ(Hsv(crop), ReferenceHsv(crop));
}

TEST(FeatureHsv, PictureWithoutPixelsGivesZerosNotNaN)
{
    TFeatureHsv feature;
    TFeatureVector vector;
    vector.SetLength(256);
    // Stale values make a vector that is resized but not cleared show up, since its length is
    // already 256.
    for (uint32_t i = 0; i < 256; ++i)
        vector.GetData()[i] = 7.0;  // an earlier result
    TImageColor empty;
    feature.ProcessColor(empty, vector);
    EXPECT_EQ(vector.GetName(), "hsv");
    EXPECT_EQ(Values(vector), std::vector<double>(256, 0.0));
}

TEST(FeatureLbp, CodesOfSmallPictures)
{
    struct Case {
        const char* what;
        std::vector<std::vector<int>> rows;
        std::vector<double> expected;
    };
    // The 4 x 3 picture of the last case has two centres, each worth 1 / 2.
    std::vector<double> halves(256, 0.0);
    halves[0] = 0.5;   // the left centre: its brighter neighbour is not adjacent
    halves[16] = 0.5;  // the right centre sees 9 to its right
    // A 3 x 3 picture has one centre, so its whole weight lands in the bin of that centre's code.
    // The eight cases with one brighter neighbour go through the bits in order and would reveal
    // any two that were swapped.
    const std::vector<Case> cases = {
        {"centre darker than all", {{1, 1, 1}, {1, 0, 1}, {1, 1, 1}}, OneBin(255)},
        {"all equal", {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}}, OneBin(0)},
        {"up left brighter", {{6, 5, 5}, {5, 5, 5}, {5, 5, 5}}, OneBin(1)},
        {"up brighter", {{5, 6, 5}, {5, 5, 5}, {5, 5, 5}}, OneBin(2)},
        {"up right brighter", {{5, 5, 6}, {5, 5, 5}, {5, 5, 5}}, OneBin(4)},
        {"left brighter", {{5, 5, 5}, {6, 5, 5}, {5, 5, 5}}, OneBin(8)},
        {"right brighter", {{5, 5, 5}, {5, 5, 6}, {5, 5, 5}}, OneBin(16)},
        {"down left brighter", {{5, 5, 5}, {5, 5, 5}, {6, 5, 5}}, OneBin(32)},
        {"down brighter", {{5, 5, 5}, {5, 5, 5}, {5, 6, 5}}, OneBin(64)},
        {"down right brighter", {{5, 5, 5}, {5, 5, 5}, {5, 5, 6}}, OneBin(128)},
        {"darker and equal add nothing", {{4, 5, 0}, {5, 5, 4}, {0, 5, 4}}, OneBin(0)},
        {"255 against 0", {{255, 255, 255}, {255, 0, 255}, {255, 255, 255}}, OneBin(255)},
        {"two interior pixels", {{5, 5, 5, 5}, {5, 5, 5, 9}, {5, 5, 5, 5}}, halves},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TImageGrayscale image;
        MakeGrey(image, c.rows);
        EXPECT_EQ(Lbp(image), c.expected);
    }
}

TEST(FeatureLbp, OuterRingIsNeverACentre)
{
    // 4 x 4: the interior pixels are (1,1), (2,1), (1,2), (2,2). Making the
    // corner (0, 0) brighter changes the code of (1, 1) alone.
    TImageGrayscale image;
    MakeGrey(image, {{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}});
    EXPECT_EQ(Lbp(image), OneBin(0));
    // Byte 0 is the pixel (0, 0), the upper left neighbour of (1, 1), so that centre gets code 1.
    // The other three keep code 0, which gives 3 / 4 and 1 / 4.
    image.GetData()[0] = 200;
    std::vector<double> expected(256, 0.0);
    expected[0] = 0.75;
    expected[1] = 0.25;
    EXPECT_EQ(Lbp(image), expected);
}

TEST(FeatureLbp, HistogramsEqualThePlainComputation)
{
    // Widths around the 16-pixel blocks of the fast path, and pictures with
    // few grey levels, where equal neighbours are common.
    std::mt19937 random(77);
    // The outer columns are not centres, so these widths give rows of 1, 2, 3, 15, 16, 17, 18, 31,
    // 32 and 48 centres: less than a block, whole blocks, and blocks with a rest.
    for (int width : {3, 4, 5, 17, 18, 19, 20, 33, 34, 50}) {
        for (int levels : {2, 3, 256}) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", " << levels << " levels");
            // Between 3 and 11 rows, so there is always an interior row and the reference never
            // divides by zero. The height and the picture's seed come from the same generator, so
            // adding a width or a level count changes the pictures that follow.
            const int height = 3 + int(random() % 9);
            TImageGrayscale image;
            FillRandom(image, width, height, random());
            // Reduces the bytes to the range 0 to levels - 1. With 256 levels nothing changes,
            // with 2 many neighbours are equal and the strict comparison matters.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    image.GetData()[y * image.GetStride() + x] %= levels;
            EXPECT_EQ(Lbp(image), ReferenceLbp(image));
        }
    }
    TImageColor photo;
    FillPhotoLike(photo, 500, 375, 3);
    TImageGrayscale grey;
    photo.ToGrayscale(grey);
    const std::vector<double> values = Lbp(grey);
    EXPECT_EQ(values, ReferenceLbp(grey));
    double sum = 0.0;
    for (double v : values)
        sum += v;
    // The tolerance is for the rounding of the separate bins, as in the HSV test.
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(FeatureLbp, ReadsThroughTheStrideOnly)
{
    TImageGrayscale clean, dirty, large, crop;
    FillRandom(clean, 21, 6, 31, 0x00);
    FillRandom(dirty, 21, 6, 31, 0xFF);
    EXPECT_EQ(Lbp(clean), Lbp(dirty));
    FillRandom(large, 40, 40, 32);
    // A crop 19 wide has 17 centres in a row, one block of 16 and one pixel over, so the fast path
    // and its rest are both used on a crop.
    large.CropTo(crop, 5, 7, 19, 9);
    EXPECT_EQ(Lbp(crop), ReferenceLbp(crop));
}

TEST(FeatureLbp, PicturesWithoutInteriorPixelsGiveZerosNotNaN)
{
    // A side below 3 leaves no centre. For 3 x 2 the divisor (3 - 2) * (2 - 2) is 0, which would
    // give NaN. For 1 x 1 it is (-1) * (-1) = 1, so a positive product alone does not prove that
    // there are interior pixels.
    const int sizes[][2] = {{0, 0}, {1, 1}, {2, 2}, {2, 10}, {10, 2}, {3, 2}, {2, 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        TImageGrayscale image;
        FillRandom(image, size[0], size[1], 5);
        EXPECT_EQ(Lbp(image), std::vector<double>(256, 0.0));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Many rectangles of one picture at once, as "updatefeature" computes the
// whole image and its segments: every vector must be bit for bit the one
// the feature gives on the rectangle's crop.

namespace {

// Splits a picture into 8 x 8 cells, row by row. Each cell ends where the next one begins because
// both edges come from the same rounded division, so the cells cover the picture without gap or
// overlap. For a width of 61 the edges are 0, 7, 15, 22, 30, 38, 45, 53 and 61, and the cells are
// 7 or 8 wide.
std::vector<TPixelRect> GridOf(int width, int height)
{
    std::vector<TPixelRect> rects;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            const int x = width * column / 8;
            const int y = height * row / 8;
            rects.push_back({x, y, width * (column + 1) / 8 - x, height * (row + 1) / 8 - y});
        }
    return rects;
}

struct TRectCase {
    const char* name;
    std::vector<TPixelRect> rects;
};

// Pictures of 61 x 47 (odd sizes, so that no row is a whole number of
// vector groups) with the kinds of rectangle lists the commands make.
std::vector<TRectCase> RectCases()
{
    const TPixelRect whole{0, 0, 61, 47};
    std::vector<TPixelRect> grid = GridOf(61, 47);
    std::vector<TRectCase> cases;
    cases.push_back({"whole alone", {whole}});
    std::vector<TPixelRect> wholeAndGrid = {whole};
    wholeAndGrid.insert(wholeAndGrid.end(), grid.begin(), grid.end());
    cases.push_back({"whole, then the grid (it tiles the picture)", wholeAndGrid});
    std::vector<TPixelRect> gridThenSquares = wholeAndGrid;
    // The second square ends at 31 + 30 = 61 and 17 + 30 = 47, exactly in the lower right corner.
    for (TPixelRect square : {TPixelRect{0, 0, 30, 30}, TPixelRect{31, 17, 30, 30}, TPixelRect{10, 5, 30, 30}})
        gridThenSquares.push_back(square);
    cases.push_back({"grid, then overlapping squares", gridThenSquares});
    std::vector<TPixelRect> gap = wholeAndGrid;
    // Entry 0 is the whole picture, so entry 10 is grid cell 9, row 1 and column 1. It spans x 7
    // to 14 and loses column 14.
    gap[10].width -= 1;  // one column of the picture is in no rectangle
    cases.push_back({"a grid with a gap (no tiling)", gap});
    std::vector<TPixelRect> overlapping = wholeAndGrid;
    // Entry 20 is grid cell 19, row 2 and column 3. It spans x 22 to 29 and now also takes column
    // 30, where its right neighbour starts.
    overlapping[20].width += 1;  // two rectangles share a column
    cases.push_back({"a grid with an overlap (no tiling)", overlapping});
    cases.push_back({"squares only, with the whole picture last",
                     {{0, 0, 30, 30}, {31, 17, 30, 30}, {20, 10, 30, 30}, whole}});
    // Rectangles are cut to the picture: {-5, -3, 12, 9} leaves 7 x 6 pixels and {55, 40, 30, 30}
    // leaves 6 x 7. The thin ones have pixels for HSV but no centre for LBP, and the 3 x 3 one has
    // a single centre. The whole picture is listed twice, and both entries must get their result.
    cases.push_back({"rectangles reaching outside, outside, empty, thin",
                     {whole, {-5, -3, 12, 9}, {55, 40, 30, 30}, {100, 100, 5, 5}, {3, 3, 0, 7},
                      {3, 3, -4, 7}, {0, 0, 61, 1}, {0, 0, 2, 47}, {10, 10, 3, 3}, whole}});
    // The last rectangle is the single pixel in the lower right corner.
    cases.push_back({"no whole picture", {{-5, -3, 12, 9}, {4, 4, 40, 30}, {60, 46, 1, 1}}});
    return cases;
}

// Computes each list of rectangles in one call, then each rectangle again on its own crop, and
// requires the same name, length and bytes. The two callables hide which feature and which picture
// kind is used, so HSV and LBP share the rectangle lists.
template <class TImage, class TProcess, class TProcessRects>
void ExpectRectsEqualCrops(const TImage& picture, TProcess&& process, TProcessRects&& processRects)
{
    for (const TRectCase& c : RectCases()) {
        SCOPED_TRACE(c.name);
        // Sized once and not grown afterwards, since the pointers collected below refer to its
        // elements.
        std::vector<TFeatureVector> together(c.rects.size());
        std::vector<TFeatureVector*> pointers;
        for (TFeatureVector& vector : together)
            pointers.push_back(&vector);
        processRects(picture, c.rects, pointers);
        for (size_t i = 0; i < c.rects.size(); ++i) {
            SCOPED_TRACE(i);
            const TPixelRect& rect = c.rects[i];
            TImage crop;
            picture.CropTo(crop, rect.x, rect.y, rect.width, rect.height);
            TFeatureVector alone;
            process(crop, alone);
            EXPECT_EQ(together[i].GetName(), alone.GetName());
            // Has to stop on a difference: the memcmp below reads the length of alone from both
            // vectors. It compares bits, so it is stricter than ==, which takes 0.0 and -0.0 as
            // equal.
            ASSERT_EQ(together[i].GetLength(), alone.GetLength());
            EXPECT_EQ(0, std::memcmp(together[i].GetData(), alone.GetData(), alone.GetLength() * sizeof(double)));
        }
    }
}

}  // namespace

TEST(FeatureRects, HsvOfManyRectanglesEqualsTheHsvOfEachCrop)
{
    TImageColor picture;
    FillPhotoLike(picture, 61, 47, 7);
    TFeatureHsv hsv;
    ExpectRectsEqualCrops(
        picture, [&](const TImageColor& crop, TFeatureVector& v) { hsv.ProcessColor(crop, v); },
        [&](const TImageColor& image, const std::vector<TPixelRect>& rects,
            const std::vector<TFeatureVector*>& vectors) { hsv.ProcessColorRects(image, rects, vectors); });
    // A vector that held something before is overwritten whole.
    TFeatureVector used;
    used.SetLength(3);
    // Both entries point to the same vector, so only the length is looked at. It is 256 for the
    // whole picture and for the empty rectangle alike, whichever is written last.
    hsv.ProcessColorRects(picture, {{0, 0, 61, 47}, {0, 0, 0, 0}}, {&used, &used});
    EXPECT_EQ(used.GetLength(), 256u);
}

TEST(FeatureRects, LbpOfManyRectanglesEqualsTheLbpOfEachCrop)
{
    TImageColor colour;
    FillPhotoLike(colour, 61, 47, 8);
    TImageGrayscale picture;
    // The rectangles are taken from the grey picture, not from the colour one, so both sides of
    // the comparison start from the same grey values.
    colour.ToGrayscale(picture);
    TFeatureLbp lbp;
    ExpectRectsEqualCrops(
        picture, [&](const TImageGrayscale& crop, TFeatureVector& v) { lbp.ProcessGrayscale(crop, v); },
        [&](const TImageGrayscale& image, const std::vector<TPixelRect>& rects,
            const std::vector<TFeatureVector*>& vectors) { lbp.ProcessGrayscaleRects(image, rects, vectors); });
}

// A feature of its own (like a plug-in) gets each rectangle as a crop with
// its own stride, and the whole picture as it is.
TEST(FeatureRects, DefaultHandsEachRectangleAsACrop)
{
    // Writes the size and stride of the picture it is handed as its values, which makes visible
    // what the inherited ProcessColorRects passes on. Only ProcessColor is overridden.
    struct TSizes : TFeature {
        void ProcessColor(const TImageColor& image, TFeatureVector& vector) override
        {
            vector.SetLength(3);
            vector.GetData()[0] = image.GetWidth();
            vector.GetData()[1] = image.GetHeight();
            vector.GetData()[2] = image.GetStride();
        }
    } sizes;
    TImageColor picture;
    FillRandom(picture, 13, 9, 4);
    const std::vector<TPixelRect> rects = {{0, 0, 13, 9}, {2, 3, 5, 4}, {-2, -2, 4, 4}, {20, 20, 3, 3}};
    std::vector<TFeatureVector> vectors(rects.size());
    std::vector<TFeatureVector*> pointers;
    for (TFeatureVector& vector : vectors)
        pointers.push_back(&vector);
    sizes.ProcessColorRects(picture, rects, pointers);
    // The strides show rows of 3 bytes a pixel rounded up to a multiple of 4: 39 becomes 40, 15
    // becomes 16 and 6 becomes 8. The third rectangle is cut to 2 x 2, and the last lies outside
    // and arrives as an empty picture, so the feature is still called for it.
    const double expected[][3] = {{13, 9, 40}, {5, 4, 16}, {2, 2, 8}, {0, 0, 0}};
    for (size_t i = 0; i < rects.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(vectors[i].GetData()[k], expected[i][k]) << i << " " << k;
}

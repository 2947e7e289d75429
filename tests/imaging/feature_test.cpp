#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
            values[ReferenceHsvBin(p[0], p[1], p[2])] += 1.0;
        }
    for (double& v : values)
        v /= double(image.GetWidth() * image.GetHeight());
    return values;
}

std::vector<double> ReferenceLbp(const TImageGrayscale& image)
{
    std::vector<double> values(256, 0.0);
    static const int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (int y = 1; y < image.GetHeight() - 1; ++y)
        for (int x = 1; x < image.GetWidth() - 1; ++x) {
            int code = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (GreyAt(image, x + offsets[bit][0], y + offsets[bit][1]) > GreyAt(image, x, y))
                    code += 1 << bit;
            values[code] += 1.0;
        }
    for (double& v : values)
        v /= double((image.GetWidth() - 2) * (image.GetHeight() - 2));
    return values;
}

std::vector<double> Values(const TFeatureVector& vector)
{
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
        EXPECT_EQ(ReferenceHsvBin(c.r, c.g, c.b), c.bin);
        TImageColor pixel;
        FillSolid(pixel, 1, 1, c.r, c.g, c.b);
        EXPECT_EQ(Hsv(pixel), OneBin(c.bin));
    }
}

TEST(FeatureHsv, HistogramsEqualThePlainComputation)
{
    struct Case {
        int width, height;
        unsigned seed;
    };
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
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(FeatureHsv, ReadsThroughTheStrideOnly)
{
    // The same pixels with different padding, and as a crop of a larger
    // picture, give the same histogram.
    TImageColor clean, dirty, large, crop;
    FillRandom(clean, 5, 6, 21, 0x00);
    FillRandom(dirty, 5, 6, 21, 0xFF);
    EXPECT_EQ(Hsv(clean), Hsv(dirty));
    FillRandom(large, 20, 20, 22);
    large.CropTo(crop, 3, 4, 5, 6);
    EXPECT_EQ(Hsv(crop), ReferenceHsv(crop));
}

TEST(FeatureHsv, PictureWithoutPixelsGivesZerosNotNaN)
{
    TFeatureHsv feature;
    TFeatureVector vector;
    vector.SetLength(256);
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
    std::vector<double> halves(256, 0.0);
    halves[0] = 0.5;   // the left centre: its brighter neighbour is not adjacent
    halves[16] = 0.5;  // the right centre sees 9 to its right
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
    for (int width : {3, 4, 5, 17, 18, 19, 20, 33, 34, 50}) {
        for (int levels : {2, 3, 256}) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", " << levels << " levels");
            const int height = 3 + int(random() % 9);
            TImageGrayscale image;
            FillRandom(image, width, height, random());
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
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(FeatureLbp, ReadsThroughTheStrideOnly)
{
    TImageGrayscale clean, dirty, large, crop;
    FillRandom(clean, 21, 6, 31, 0x00);
    FillRandom(dirty, 21, 6, 31, 0xFF);
    EXPECT_EQ(Lbp(clean), Lbp(dirty));
    FillRandom(large, 40, 40, 32);
    large.CropTo(crop, 5, 7, 19, 9);
    EXPECT_EQ(Lbp(crop), ReferenceLbp(crop));
}

TEST(FeatureLbp, PicturesWithoutInteriorPixelsGiveZerosNotNaN)
{
    const int sizes[][2] = {{0, 0}, {1, 1}, {2, 2}, {2, 10}, {10, 2}, {3, 2}, {2, 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        TImageGrayscale image;
        FillRandom(image, size[0], size[1], 5);
        EXPECT_EQ(Lbp(image), std::vector<double>(256, 0.0));
    }
}

}  // namespace

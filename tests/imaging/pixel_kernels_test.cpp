// Every set of pixel kernels this processor runs against the plain
// definitions: all colours for the HSV bins and the grey values, and rows
// of every width up to a few vector lengths for the ends of rows.

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/pixel_kernels.h"
#include "tests/imaging/imaging_test_util.h"

namespace {

// Parameterised by the name of the set, so that the tests' names stay the
// same from run to run.
std::vector<std::string> AvailableNames()
{
    std::vector<std::string> names;
    for (const TPixelKernels* kernels : AvailablePixelKernels())
        names.push_back(kernels->name);
    return names;
}

class PixelKernelsTest : public testing::TestWithParam<std::string> {
protected:
    const TPixelKernels& Kernels() const
    {
        for (const TPixelKernels* kernels : AvailablePixelKernels())
            if (GetParam() == kernels->name)
                return *kernels;
        throw std::logic_error("no such kernel set");
    }
};

TEST_P(PixelKernelsTest, EveryColourGetsItsBinAndGreyValue)
{
    const TPixelKernels& kernels = Kernels();
    // One row per (red, green) with every blue.
    std::vector<uint8_t> row(3 * 256), bins(256), grey(256);
    int mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                row[3 * b] = uint8_t(r);
                row[3 * b + 1] = uint8_t(g);
                row[3 * b + 2] = uint8_t(b);
            }
            kernels.hsvBins(row.data(), 256, bins.data());
            kernels.grey(row.data(), 256, grey.data());
            for (int b = 0; b < 256; ++b) {
                const int expectedGrey = (299 * r + 587 * g + 114 * b + 500) / 1000;
                if ((bins[b] != ReferenceHsvBin(r, g, b) || grey[b] != expectedGrey) && ++mismatches <= 5)
                    ADD_FAILURE() << "colour " << r << "," << g << "," << b << ": bin " << int(bins[b])
                                  << ", grey " << int(grey[b]);
            }
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_P(PixelKernelsTest, RowsOfAnyWidthMatchThePlainKernels)
{
    const TPixelKernels& kernels = Kernels();
    const TPixelKernels& plain = *AvailablePixelKernels().front();
    std::mt19937 random(12);
    for (int width = 1; width <= 200; ++width) {
        SCOPED_TRACE(width);
        // Exactly the row's bytes, so that a read past the end shows up
        // under the address sanitizer.
        std::vector<uint8_t> pixels(size_t(3 * width));
        for (uint8_t& v : pixels)
            v = uint8_t(random() % (width % 3 == 0 ? 4 : 256));  // some rows with few levels
        std::vector<uint8_t> bins(HsvBinsSize(width)), expectedBins(HsvBinsSize(width));
        kernels.hsvBins(pixels.data(), width, bins.data());
        plain.hsvBins(pixels.data(), width, expectedBins.data());
        EXPECT_TRUE(std::equal(bins.begin(), bins.begin() + width, expectedBins.begin()));

        std::vector<uint8_t> grey(size_t(width) + 1, 0xEE), expectedGrey(size_t(width) + 1, 0xEE);
        kernels.grey(pixels.data(), width, grey.data());
        plain.grey(pixels.data(), width, expectedGrey.data());
        EXPECT_EQ(grey, expectedGrey) << "including the byte after the row";

        // The channel swap writes the row's bytes reversed per pixel, and
        // not one byte more.
        std::vector<uint8_t> rgb(pixels.size() + 1, 0xEE), expectedRgb(pixels.size() + 1, 0xEE);
        kernels.rgbFromBgr(pixels.data(), width, rgb.data());
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                expectedRgb[size_t(3 * x + c)] = pixels[size_t(3 * x + 2 - c)];
        EXPECT_EQ(rgb, expectedRgb);

        if (width >= 3) {
            std::vector<uint8_t> above(pixels.begin(), pixels.begin() + width);
            std::vector<uint8_t> middle(pixels.begin() + width, pixels.begin() + 2 * width);
            std::vector<uint8_t> below(pixels.begin() + 2 * width, pixels.end());
            std::vector<uint8_t> codes(size_t(width - 2)), expectedCodes(size_t(width - 2));
            kernels.lbpCodes(above.data(), middle.data(), below.data(), width - 2, codes.data());
            LbpCodesPlain(above.data(), middle.data(), below.data(), width - 2, expectedCodes.data());
            EXPECT_EQ(codes, expectedCodes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Available, PixelKernelsTest, testing::ValuesIn(AvailableNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(PixelKernels, FastestSetIsUsed)
{
    const std::vector<const TPixelKernels*> sets = AvailablePixelKernels();
    ASSERT_FALSE(sets.empty());
    EXPECT_STREQ(sets.front()->name, "plain");
    EXPECT_EQ(&PixelKernels(), sets.back());
#if defined(__SSE2__)
    EXPECT_GE(sets.size(), 2u);
#endif
}

}  // namespace

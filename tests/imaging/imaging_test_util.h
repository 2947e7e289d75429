#pragma once
// Small helpers of the imaging tests: pictures with random pixels and
// garbage in the row padding, and pixel access.

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>

#include "imaging/image.h"

// Random pixels; every padding byte set to `padding`, so that code reading
// past a row's pixels shows up in its results.
inline void FillRandom(TImageColor& image, int width, int height, unsigned seed,
                       unsigned char padding = 0xA5)
{
    image.Allocate(width, height, false);
    if (image.GetData())
        std::memset(image.GetData(), padding, size_t(image.GetStride()) * size_t(image.GetHeight()));
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t v = random();
            image.SetPixel(x, y, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16));
        }
}

inline void FillRandom(TImageGrayscale& image, int width, int height, unsigned seed,
                       unsigned char padding = 0xA5)
{
    image.Allocate(width, height);
    if (image.GetData())
        std::memset(image.GetData(), padding, size_t(image.GetStride()) * size_t(image.GetHeight()));
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.GetData()[y * image.GetStride() + x] = uint8_t(random());
}

inline const unsigned char* PixelAt(const TImageColor& image, int x, int y)
{
    return image.GetData() + y * image.GetStride() + 3 * x;
}

inline unsigned char GreyAt(const TImageGrayscale& image, int x, int y)
{
    return image.GetData()[y * image.GetStride() + x];
}

// The HSV bin of one pixel, step by step with a branch and a division
// wherever the definition has one.
inline int ReferenceHsvBin(int r, int g, int b)
{
    int max = std::max(r, std::max(g, b));
    int huePart = 0, saturationPart = 0;
    if (max != 0) {
        int min = std::min(r, std::min(g, b));
        int delta = max - min;
        int s = delta * 255 / max;
        if (s != 0) {
            int term = 0, sector = 0;
            if (r == max) {
                term = (g - b) * 60;
                sector = 0;
            }
            if (g == max) {
                term = (b - r) * 60;
                sector = 120;
            }
            if (b == max) {
                term = (r - g) * 60;
                sector = 240;
            }
            int h = (sector + term / delta + 360) % 360;
            int hue = h * 255 / 360;
            huePart = 16 * (hue / 16);
            saturationPart = 4 * (s / 64);
        }
    }
    return huePart + saturationPart + max / 64;
}

// True when every padding byte of the buffer is 0.
template <class TImage>
bool PaddingIsZero(const TImage& image, int bytesPerPixel)
{
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int i = image.GetWidth() * bytesPerPixel; i < image.GetStride(); ++i)
            if (image.GetData()[y * image.GetStride() + i] != 0)
                return false;
    return true;
}

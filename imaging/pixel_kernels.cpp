// The plain pixel kernels, and the choice of the set to run.

#include "imaging/pixel_kernels.h"

namespace {

// HSV bin of one pixel, step by step: with max = the largest and delta =
// max - min of R, G, B, S = delta * 255 / max; the last of R, G, B holding
// the maximum gives the term (G - B, B - R or R - G) * 60 and the sector
// (0, 120 or 240); h = (sector + term / delta + 360) % 360 and H = h * 255
// / 360. Bin = 16 * (H / 16) + 4 * (S / 64) + max / 64, with hue and
// saturation 0 for grey pixels. Every division truncates.
unsigned HsvBinPlain(int r, int g, int b)
{
    const int max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const int delta = max - min;
    const int valuePart = max / 64;
    if (delta == 0)  // also max == 0: S is 0 exactly when delta is
        return unsigned(valuePart);
    const int s = delta * 255 / max;
    int term, sector;
    if (b == max) {
        term = (r - g) * 60;
        sector = 240;
    } else if (g == max) {
        term = (b - r) * 60;
        sector = 120;
    } else {
        term = (g - b) * 60;
        sector = 0;
    }
    const int h = (sector + term / delta + 360) % 360;
    const int hue = h * 255 / 360;
    return unsigned(16 * (hue / 16) + 4 * (s / 64) + valuePart);
}

void HsvBinsPlain(const uint8_t* pixels, int width, uint8_t* bins)
{
    for (int x = 0; x < width; ++x, pixels += 3)
        bins[x] = static_cast<uint8_t>(HsvBinPlain(pixels[0], pixels[1], pixels[2]));
}

void GreyPlain(const uint8_t* pixels, int width, uint8_t* grey)
{
    for (int x = 0; x < width; ++x, pixels += 3)
        grey[x] = static_cast<uint8_t>((299u * pixels[0] + 587u * pixels[1] + 114u * pixels[2] + 500u) / 1000u);
}

const TPixelKernels kPlain = {"plain", HsvBinsPlain, GreyPlain, LbpCodesPlain, RgbFromBgrPlain};

}  // namespace

void RgbFromBgrPlain(const uint8_t* bgr, int width, uint8_t* rgb)
{
    for (int x = 0; x < width; ++x, bgr += 3, rgb += 3) {
        const uint8_t blue = bgr[0], green = bgr[1], red = bgr[2];
        rgb[0] = red;
        rgb[1] = green;
        rgb[2] = blue;
    }
}

void LbpCodesPlain(const uint8_t* above, const uint8_t* middle, const uint8_t* below, int count, uint8_t* codes)
{
    for (int i = 0; i < count; ++i) {
        const int x = i + 1;
        const uint8_t c = middle[x];
        codes[i] = static_cast<uint8_t>((above[x - 1] > c) | (above[x] > c) << 1 | (above[x + 1] > c) << 2 |
                                        (middle[x - 1] > c) << 3 | (middle[x + 1] > c) << 4 |
                                        (below[x - 1] > c) << 5 | (below[x] > c) << 6 | (below[x + 1] > c) << 7);
    }
}

std::vector<const TPixelKernels*> AvailablePixelKernels()
{
    std::vector<const TPixelKernels*> sets = {&kPlain};
    if (const TPixelKernels* sse2 = PixelKernelsSse2())
        sets.push_back(sse2);
#if defined(__x86_64__) || defined(__i386__)
    if (const TPixelKernels* avx2 = PixelKernelsAvx2(); avx2 && __builtin_cpu_supports("avx2"))
        sets.push_back(avx2);
#endif
    return sets;
}

const TPixelKernels& PixelKernels()
{
    static const TPixelKernels* const fastest = AvailablePixelKernels().back();
    return *fastest;
}

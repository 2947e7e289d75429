#pragma once
// Internal to the imaging library: the inner loops of the grey conversion
// and of the HSV and LBP histograms, one row at a time, in a plain version
// and in vector versions for the instruction sets the processor has.
// Every set gives exactly the same results.

#include <cstddef>
#include <cstdint>
#include <vector>

struct TPixelKernels {
    const char* name;
    // The HSV bin of each of `width` pixels (red, green, blue bytes). bins
    // must hold HsvBinsSize(width) bytes.
    void (*hsvBins)(const uint8_t* pixels, int width, uint8_t* bins);
    // (299 R + 587 G + 114 B + 500) / 1000 of each of `width` pixels;
    // writes exactly `width` bytes.
    void (*grey)(const uint8_t* pixels, int width, uint8_t* grey);
    // The 8-neighbour codes of the centres 1 .. count of the row `middle`
    // (count = row width - 2), between the rows above and below it.
    void (*lbpCodes)(const uint8_t* above, const uint8_t* middle, const uint8_t* below, int count,
                     uint8_t* codes);
    // Pixels stored blue, green, red (FreeImage's scan lines) to red,
    // green, blue; writes exactly 3 * width bytes.
    void (*rgbFromBgr)(const uint8_t* bgr, int width, uint8_t* rgb);
};

// The bytes the hsvBins kernels may write for a row of that width.
inline size_t HsvBinsSize(int width)
{
    return (size_t(width) + 63) & ~size_t(63);
}

// The fastest set this processor runs.
const TPixelKernels& PixelKernels();
// Every set this processor runs, the plain one first.
std::vector<const TPixelKernels*> AvailablePixelKernels();

// The plain channel swap (also the vector sets' last pixels of a row).
void RgbFromBgrPlain(const uint8_t* bgr, int width, uint8_t* rgb);

// The plain LBP codes (also the vector sets' last centres of a row).
void LbpCodesPlain(const uint8_t* above, const uint8_t* middle, const uint8_t* below, int count, uint8_t* codes);

// The vector sets, defined in their own files (null where not built).
const TPixelKernels* PixelKernelsSse2();
const TPixelKernels* PixelKernelsAvx2();

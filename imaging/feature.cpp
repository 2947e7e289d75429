#include "imaging/feature.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "imaging/pixel_kernels.h"

namespace {

constexpr int kBins = 256;

// Several partial histograms side by side, so that runs of pixels falling
// into the same bin do not wait for each other's increments. Each is
// padded by a cache line, so that the same bin of two partial histograms
// never lies a multiple of 4 KiB apart (the processor would take the
// increments for dependent).
struct THistogram {
    uint32_t counts[8][kBins + 16] = {};

    // Sums the partial histograms and writes count / divisor into the
    // vector; a divisor below 1 (no pixels) leaves every value 0.0.
    void WriteFractions(TFeatureVector& vector, long long divisor) const
    {
        double* values = vector.GetData();
        for (int bin = 0; bin < kBins; ++bin) {
            uint64_t count = 0;
            for (const auto& partial : counts)
                count += partial[bin];  // the padding stays 0
            values[bin] = divisor > 0 ? double(count) / double(divisor) : 0.0;
        }
    }
};

void PrepareVector(TFeatureVector& vector, const std::string& name)
{
    vector.SetName(name);
    vector.SetLength(kBins);
    vector.Clear();
}

// Counts 8 codes per 64-bit read, each into its own partial histogram.
void CountCodes(const uint8_t* codes, int count, THistogram& histogram)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, codes + i, sizeof eight);
        ++histogram.counts[0][uint8_t(eight)];
        ++histogram.counts[1][uint8_t(eight >> 8)];
        ++histogram.counts[2][uint8_t(eight >> 16)];
        ++histogram.counts[3][uint8_t(eight >> 24)];
        ++histogram.counts[4][uint8_t(eight >> 32)];
        ++histogram.counts[5][uint8_t(eight >> 40)];
        ++histogram.counts[6][uint8_t(eight >> 48)];
        ++histogram.counts[7][uint8_t(eight >> 56)];
    }
    for (; i < count; ++i)
        ++histogram.counts[0][codes[i]];
}

}  // namespace

// ---------------------------------------------------------------------------
// TFeature

TFeature::~TFeature() = default;

void TFeature::ProcessColor(const TImageColor&, TFeatureVector& vector)
{
    vector.SetLength(0);
}

void TFeature::ProcessGrayscale(const TImageGrayscale&, TFeatureVector& vector)
{
    vector.SetLength(0);
}

// ---------------------------------------------------------------------------
// TFeatureHsv

TFeatureHsv::TFeatureHsv()
{
    name = "hsv";
    needsColor = true;
}

void TFeatureHsv::ProcessColor(const TImageColor& image, TFeatureVector& vector)
{
    PrepareVector(vector, name);
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (width <= 0 || height <= 0 || !image.GetData())
        return;
    const TPixelKernels& kernels = PixelKernels();
    std::vector<uint8_t> bins(HsvBinsSize(width));
    THistogram histogram;
    for (int y = 0; y < height; ++y) {
        kernels.hsvBins(image.GetData() + size_t(y) * size_t(image.GetStride()), width, bins.data());
        CountCodes(bins.data(), width, histogram);
    }
    histogram.WriteFractions(vector, static_cast<long long>(width) * height);
}

// ---------------------------------------------------------------------------
// TFeatureLbp

TFeatureLbp::TFeatureLbp()
{
    name = "lbp";
    needsGrayscale = true;
}

void TFeatureLbp::ProcessGrayscale(const TImageGrayscale& image, TFeatureVector& vector)
{
    PrepareVector(vector, name);
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (width <= 2 || height <= 2 || !image.GetData())
        return;
    const int count = width - 2;
    const TPixelKernels& kernels = PixelKernels();
    std::vector<uint8_t> codes(static_cast<size_t>(count));
    THistogram histogram;
    const uint8_t* data = image.GetData();
    const size_t stride = size_t(image.GetStride());
    for (int y = 1; y < height - 1; ++y) {
        const uint8_t* middle = data + size_t(y) * stride;
        kernels.lbpCodes(middle - stride, middle, middle + stride, count, codes.data());
        CountCodes(codes.data(), count, histogram);
    }
    histogram.WriteFractions(vector, static_cast<long long>(width - 2) * (height - 2));
}

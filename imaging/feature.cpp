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
// into the same bin do not wait for each other's increments.
struct THistogram {
    uint32_t counts[8][kBins] = {};

    // Sums the partial histograms and writes count / divisor into the
    // vector; a divisor below 1 (no pixels) leaves every value 0.0.
    void WriteFractions(TFeatureVector& vector, long long divisor) const
    {
        double* values = vector.GetData();
        for (int bin = 0; bin < kBins; ++bin) {
            uint64_t count = 0;
            for (const auto& partial : counts)
                count += partial[bin];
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

void CountCodes(const uint8_t* codes, int count, THistogram& histogram)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        ++histogram.counts[0][codes[i]];
        ++histogram.counts[1][codes[i + 1]];
        ++histogram.counts[2][codes[i + 2]];
        ++histogram.counts[3][codes[i + 3]];
        ++histogram.counts[4][codes[i + 4]];
        ++histogram.counts[5][codes[i + 5]];
        ++histogram.counts[6][codes[i + 6]];
        ++histogram.counts[7][codes[i + 7]];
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
    std::vector<uint8_t> bins(size_t(width + 31) & ~size_t(31));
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

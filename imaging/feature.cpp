#include "imaging/feature.h"

#include <algorithm>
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

    void Clear() { std::memset(counts, 0, sizeof counts); }

    // The sums of the partial histograms. Counts are exact, so the order of
    // the additions does not matter.
    void Totals(uint32_t* totals) const
    {
        std::memcpy(totals, counts[0], kBins * sizeof(uint32_t));
        for (int partial = 1; partial < 8; ++partial)
            for (int bin = 0; bin < kBins; ++bin)
                totals[bin] += counts[partial][bin];
    }
};

// count / divisor into the vector; a divisor below 1 (no pixels) leaves
// every value 0.0.
void WriteFractions(const uint32_t* totals, long long divisor, TFeatureVector& vector)
{
    double* values = vector.GetData();
    if (divisor <= 0)
        return;
    const double d = double(divisor);
    for (int bin = 0; bin < kBins; ++bin)
        values[bin] = double(totals[bin]) / d;
}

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

// Counts the codes of a rectangle of a map of codes, rows `stride` apart.
void CountMapRect(const uint8_t* map, size_t stride, int left, int top, int width, int height,
                  THistogram& histogram)
{
    for (int r = 0; r < height; ++r)
        CountCodes(map + size_t(top + r) * stride + size_t(left), width, histogram);
}

// A rectangle clipped to a picture, as a crop of it would be: empty when it
// lies wholly outside, or the picture has no pixels.
struct TClip {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

template <class TImage>
TClip ClipToPicture(const TPixelRect& rect, const TImage& image)
{
    const long long left = std::max<long long>(rect.x, 0);
    const long long top = std::max<long long>(rect.y, 0);
    const long long right =
        std::min<long long>(static_cast<long long>(rect.x) + std::max(rect.width, 0), image.GetWidth());
    const long long bottom =
        std::min<long long>(static_cast<long long>(rect.y) + std::max(rect.height, 0), image.GetHeight());
    TClip clip;
    if (right <= left || bottom <= top || !image.GetData())
        return clip;
    clip.left = int(left);
    clip.top = int(top);
    clip.width = int(right - left);
    clip.height = int(bottom - top);
    return clip;
}

template <class TImage>
bool CoversPicture(const TClip& clip, const TImage& image)
{
    return clip.width > 0 && clip.width == image.GetWidth() && clip.height == image.GetHeight();
}

bool Overlap(const TClip& a, const TClip& b)
{
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// The first rectangles (whole-picture ones left out) when, taken in order,
// they tile the picture without overlap, as the grid segments do; empty
// otherwise. Only the first kMaxTiles are tried.
std::vector<size_t> FindTiling(const std::vector<TClip>& clips, const std::vector<bool>& whole,
                               long long pictureArea)
{
    constexpr size_t kMaxTiles = 1024;
    std::vector<size_t> tiles;
    long long area = 0;
    for (size_t i = 0; i < clips.size() && tiles.size() < kMaxTiles; ++i) {
        if (whole[i] || clips[i].width <= 0)
            continue;
        for (size_t tile : tiles)
            if (Overlap(clips[tile], clips[i]))
                return {};
        tiles.push_back(i);
        area += static_cast<long long>(clips[i].width) * clips[i].height;
        if (area == pictureArea)
            return tiles;
    }
    return {};
}

// The HSV counts of a rectangle, computed on the picture in place.
void CountHsvInPlace(const TImageColor& image, const TClip& clip, std::vector<uint8_t>& rowBins,
                     THistogram& histogram)
{
    const TPixelKernels& kernels = PixelKernels();
    rowBins.resize(HsvBinsSize(clip.width));
    for (int r = 0; r < clip.height; ++r) {
        const uint8_t* row =
            image.GetData() + size_t(clip.top + r) * size_t(image.GetStride()) + size_t(clip.left) * 3;
        kernels.hsvBins(row, clip.width, rowBins.data());
        CountCodes(rowBins.data(), clip.width, histogram);
    }
}

// The LBP counts of a rectangle (its interior pixels are the centres),
// computed on the picture in place.
void CountLbpInPlace(const TImageGrayscale& image, const TClip& clip, std::vector<uint8_t>& rowCodes,
                     THistogram& histogram)
{
    const int count = clip.width - 2;
    const TPixelKernels& kernels = PixelKernels();
    rowCodes.resize(size_t(count));
    const size_t stride = size_t(image.GetStride());
    for (int y = clip.top + 1; y < clip.top + clip.height - 1; ++y) {
        const uint8_t* middle = image.GetData() + size_t(y) * stride + size_t(clip.left);
        kernels.lbpCodes(middle - stride, middle, middle + stride, count, rowCodes.data());
        CountCodes(rowCodes.data(), count, histogram);
    }
}

long long LbpCentres(const TClip& clip)
{
    return static_cast<long long>(clip.width - 2) * (clip.height - 2);
}

template <class TImage, class TProcess>
void CropEach(const TImage& image, const std::vector<TPixelRect>& rects,
              const std::vector<TFeatureVector*>& vectors, TProcess&& process)
{
    TImage crop;
    for (size_t i = 0; i < rects.size() && i < vectors.size(); ++i) {
        const TPixelRect& rect = rects[i];
        if (rect.x == 0 && rect.y == 0 && rect.width == image.GetWidth() &&
            rect.height == image.GetHeight()) {
            process(image, *vectors[i]);
        } else {
            image.CropTo(crop, rect.x, rect.y, rect.width, rect.height);
            process(crop, *vectors[i]);
        }
    }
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

void TFeature::ProcessColorRects(const TImageColor& image, const std::vector<TPixelRect>& rects,
                                 const std::vector<TFeatureVector*>& vectors)
{
    CropEach(image, rects, vectors,
             [this](const TImageColor& picture, TFeatureVector& vector) { ProcessColor(picture, vector); });
}

void TFeature::ProcessGrayscaleRects(const TImageGrayscale& image, const std::vector<TPixelRect>& rects,
                                     const std::vector<TFeatureVector*>& vectors)
{
    CropEach(image, rects, vectors, [this](const TImageGrayscale& picture, TFeatureVector& vector) {
        ProcessGrayscale(picture, vector);
    });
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
    ProcessColorRects(image, {TPixelRect{0, 0, image.GetWidth(), image.GetHeight()}}, {&vector});
}

void TFeatureHsv::ProcessColorRects(const TImageColor& image, const std::vector<TPixelRect>& rects,
                                    const std::vector<TFeatureVector*>& vectors)
{
    const size_t count = std::min(rects.size(), vectors.size());
    std::vector<TClip> clips(count);
    std::vector<bool> whole(count);
    bool anyWhole = false;
    for (size_t i = 0; i < count; ++i) {
        PrepareVector(*vectors[i], name);
        clips[i] = ClipToPicture(rects[i], image);
        whole[i] = CoversPicture(clips[i], image);
        anyWhole = anyWhole || whole[i];
    }
    THistogram histogram;
    uint32_t totals[kBins];
    // Without the whole picture among them, each rectangle on its own.
    if (!anyWhole || count < 2) {
        for (size_t i = 0; i < count; ++i) {
            if (clips[i].width <= 0)
                continue;
            histogram.Clear();
            CountHsvInPlace(image, clips[i], bins, histogram);
            histogram.Totals(totals);
            WriteFractions(totals, static_cast<long long>(clips[i].width) * clips[i].height, *vectors[i]);
        }
        return;
    }

    // The bin of every pixel once, rows one after another; each rectangle
    // then only counts its part. The kernel may write up to a group past a
    // row, into the next row (written after it) or the slack at the end.
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const size_t mapSize = size_t(width) * size_t(height);
    bins.resize(mapSize + HsvBinsSize(width));
    const TPixelKernels& kernels = PixelKernels();
    for (int y = 0; y < height; ++y)
        kernels.hsvBins(image.GetData() + size_t(y) * size_t(image.GetStride()), width,
                        bins.data() + size_t(y) * size_t(width));

    // The whole picture's counts are the sums of the counts of rectangles
    // that tile it, where some do.
    const std::vector<size_t> tiles = FindTiling(clips, whole, static_cast<long long>(mapSize));
    std::vector<bool> isTile(count);
    for (size_t tile : tiles)
        isTile[tile] = true;
    uint32_t wholeTotals[kBins] = {};
    for (size_t i = 0; i < count; ++i) {
        if (whole[i] || clips[i].width <= 0)
            continue;
        histogram.Clear();
        CountMapRect(bins.data(), size_t(width), clips[i].left, clips[i].top, clips[i].width,
                     clips[i].height, histogram);
        histogram.Totals(totals);
        if (isTile[i])
            for (int bin = 0; bin < kBins; ++bin)
                wholeTotals[bin] += totals[bin];
        WriteFractions(totals, static_cast<long long>(clips[i].width) * clips[i].height, *vectors[i]);
    }
    if (tiles.empty()) {
        histogram.Clear();
        CountCodes(bins.data(), int(mapSize), histogram);
        histogram.Totals(wholeTotals);
    }
    for (size_t i = 0; i < count; ++i)
        if (whole[i])
            WriteFractions(wholeTotals, static_cast<long long>(mapSize), *vectors[i]);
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
    ProcessGrayscaleRects(image, {TPixelRect{0, 0, image.GetWidth(), image.GetHeight()}}, {&vector});
}

void TFeatureLbp::ProcessGrayscaleRects(const TImageGrayscale& image, const std::vector<TPixelRect>& rects,
                                        const std::vector<TFeatureVector*>& vectors)
{
    const size_t count = std::min(rects.size(), vectors.size());
    std::vector<TClip> clips(count);
    bool anyWhole = false;
    for (size_t i = 0; i < count; ++i) {
        PrepareVector(*vectors[i], name);
        clips[i] = ClipToPicture(rects[i], image);
        anyWhole = anyWhole || CoversPicture(clips[i], image);
    }
    THistogram histogram;
    uint32_t totals[kBins];
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    // Without the whole picture among them, or without interior pixels,
    // each rectangle on its own.
    if (!anyWhole || count < 2 || width <= 2 || height <= 2) {
        for (size_t i = 0; i < count; ++i) {
            if (clips[i].width <= 2 || clips[i].height <= 2)
                continue;
            histogram.Clear();
            CountLbpInPlace(image, clips[i], codes, histogram);
            histogram.Totals(totals);
            WriteFractions(totals, LbpCentres(clips[i]), *vectors[i]);
        }
        return;
    }

    // The code of every interior pixel of the picture once. A centre of a
    // rectangle is an interior pixel of the picture, and its neighbours
    // are the same pixels whether the rectangle is cut out or not.
    const int mapWidth = width - 2;
    codes.resize(size_t(mapWidth) * size_t(height - 2));
    const TPixelKernels& kernels = PixelKernels();
    const size_t stride = size_t(image.GetStride());
    for (int y = 1; y < height - 1; ++y) {
        const uint8_t* middle = image.GetData() + size_t(y) * stride;
        kernels.lbpCodes(middle - stride, middle, middle + stride, mapWidth,
                         codes.data() + size_t(y - 1) * size_t(mapWidth));
    }
    for (size_t i = 0; i < count; ++i) {
        const TClip& clip = clips[i];
        if (clip.width <= 2 || clip.height <= 2)
            continue;
        histogram.Clear();
        // The centre (x, y) is the map's (x - 1, y - 1).
        CountMapRect(codes.data(), size_t(mapWidth), clip.left, clip.top, clip.width - 2,
                     clip.height - 2, histogram);
        histogram.Totals(totals);
        WriteFractions(totals, LbpCentres(clip), *vectors[i]);
    }
}

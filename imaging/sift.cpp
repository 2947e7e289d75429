// SIFT keypoints through VLFeat.

#include <vector>

extern "C" {
#include <vl/sift.h>
}

#include "imaging/image.h"
#include "imaging/segment.h"

namespace {

constexpr int kOctaves = 3;
constexpr int kLevels = 3;
constexpr int kFirstOctave = 1;  // the picture is halved before the first octave
// The smallest side for which every octave still has a pixel (the last
// octave is 1 / 2^3 of the picture). Smaller pictures have no keypoints,
// and octaves without pixels are left to VLFeat's handling of empty
// allocations otherwise.
constexpr int kMinimumSide = 1 << (kFirstOctave + kOctaves - 1);

}  // namespace

void TInterestPointsSift::Detect(const TImageColor& image, std::vector<TInterestPoint>& points)
{
    points.clear();
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (width < kMinimumSide || height < kMinimumSide || !image.GetData())
        return;

    TImageGrayscale grey;
    image.ToGrayscale(grey);
    std::vector<vl_sift_pix> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = grey.GetData() + size_t(y) * size_t(grey.GetStride());
        vl_sift_pix* out = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            out[x] = row[x] / 255.0f;
    }

    VlSiftFilt* filter = vl_sift_new(width, height, kOctaves, kLevels, kFirstOctave);
    if (!filter)
        return;
    // VLFeat's defaults are the usual ones: nominal smoothing 0.5 of the
    // input, base smoothing 1.6 * 2^(1/3), levels -1 .. 4 of each octave.
    vl_sift_set_peak_thresh(filter, 0.04f / 3 / 2);
    vl_sift_set_edge_thresh(filter, 10);

    int status = vl_sift_process_first_octave(filter, pixels.data());
    while (status != VL_ERR_EOF) {
        vl_sift_detect(filter);
        const VlSiftKeypoint* keys = vl_sift_get_keypoints(filter);
        const int count = vl_sift_get_nkeypoints(filter);
        for (int i = 0; i < count; ++i)
            points.push_back({static_cast<int>(keys[i].x), static_cast<int>(keys[i].y)});
        status = vl_sift_process_next_octave(filter);
    }
    vl_sift_delete(filter);
}

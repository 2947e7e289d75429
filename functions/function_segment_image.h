#pragma once

#include <string>
#include <vector>

#include "imaging/feature.h"
#include "interpreter/function.h"

class TVarImage;

// segmentimage(a, "grid"): divides an image, or every image of a database,
// into segments. "grid" replaces the segments by an 8 x 8 tiling; "sift"
// appends a 30 x 30 square around every SIFT keypoint.
class TFunctionSegmentImage : public TFunction {
public:
    static constexpr int kGridColumns = 8;
    static constexpr int kGridRows = 8;
    static constexpr int kSquareSize = 30;

    TFunctionSegmentImage();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;

    // Segments each image in order: "grid" replaces its segments, "sift"
    // appends to them. The pictures are decoded and segmented on a pool of
    // workers; the segments are added on this thread, image by image.
    void SegmentImages(const std::vector<TVarImage*>& images, const std::string& method);

    // The 8 x 8 tiling of a picture of that size: left, top, width and
    // height of each tile, row by row.
    static void GridRects(int width, int height, std::vector<TPixelRect>& rects);

    // The square of one keypoint: 30 x 30 with its corner 15 pixels left of
    // and above the point, shifted inwards at the edges, then clipped to a
    // picture smaller than the square. Gives the start and the length along
    // one axis of a picture of that size.
    static void PlaceSquare(int point, int pictureSize, int& start, int& length);
};

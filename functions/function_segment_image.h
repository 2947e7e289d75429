#pragma once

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

    // "grid" or "sift"; any other method does nothing.
    void SegmentImage(TVarImage& image, const std::string& method);
    void SegmentGrid(TVarImage& image);
    void SegmentSift(TVarImage& image);

    // The square of one keypoint: 30 x 30 with its corner 15 pixels left of
    // and above the point, shifted inwards at the edges, then clipped to a
    // picture smaller than the square. Gives the start and the length along
    // one axis of a picture of that size.
    static void PlaceSquare(int point, int pictureSize, int& start, int& length);
};

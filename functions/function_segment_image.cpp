/*
 * Divides an image, or each image of a database in turn, into rectangular segments by one of two
 * methods. Execute resolves the target and the method name, then SegmentImage passes each image to
 * SegmentGrid or SegmentSift. Both load the picture from the image's file and push new rectangles
 * onto the image's own segment list. The grid derives its cells from the picture size alone, while
 * the keypoint method places one square per detected point through PlaceSquare.
 */
#include "functions/function_segment_image.h"

#include <algorithm>
#include <vector>

#include "functions/function_common.h"
#include "imaging/image.h"
#include "imaging/segment.h"
#include "ui/display_pictures.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

TFunctionSegmentImage::TFunctionSegmentImage()
{
    name = "segmentimage";
    minParams = 2;
    maxParams = 2;
}

void TFunctionSegmentImage::ShowHelp()
{
    PrintLines({
        "Name:        SegmentImage",
        "Description: Segments an 'image' or a images in a 'database' based on the given",
        "             segmentation method.",
        "Syntax:      SegmentImage(image, \"grid\")",
        "Returns:     nothing",
        "Parameters:  1 - 'image' or 'database'",
        "             2 - string",
    });
}

bool TFunctionSegmentImage::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "string"});
}

bool TFunctionSegmentImage::Execute(const TParameterList& parameters)
{
    const TImageOrDatabase target = FindImageOrDatabase(varList, parameters[0]);
    const std::string method = UnquotedWord(parameters[1]);
    if (!target.image && !target.database) {
        Print(kNotImageOrDatabase);
        return false;
    }
    // SegmentImage ignores an unknown name silently, so it is refused here, before any image has
    // lost or gained a segment.
    if (method != "grid" && method != "sift") {
        Print("Unknown segmentation method");
        return false;
    }
    if (target.image) {
        SegmentImage(*target.image, method);
        return true;
    }
    Print(kProcessingStarted);
    for (const auto& image : target.database->GetImages())
        SegmentImage(*image, method);
    Print(kProcessingDone);
    return true;
}

void TFunctionSegmentImage::SegmentImage(TVarImage& image, const std::string& method)
{
    if (method == "grid")
        SegmentGrid(image);
    else if (method == "sift")
        SegmentSift(image);
}

void TFunctionSegmentImage::SegmentGrid(TVarImage& image)
{
    TImageSegmentList& segments = *image.GetSegments();
    segments.Clear();
    TImageColor picture;
    // A load problem is printed but does not end the method: the cells are still made, from
    // whatever size the picture then reports.
    const std::string problem = LoadPicture(image.Filename(), picture);
    if (!problem.empty())
        Print(problem);
    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    segments.segments.reserve(kGridColumns * kGridRows);
    for (int row = 0; row < kGridRows; ++row) {
        // 64-bit products: a picture wider than 2^28 pixels would overflow.
        const int y = static_cast<int>(static_cast<long long>(height) * row / kGridRows);
        // The end uses the start formula of the next row, so the rows meet without gap or overlap.
        // A height of 100 gives starts 0, 12, 25, 37, 50, 62, 75, 87 and a last end of 100, so
        // rows are 12 or 13 pixels high. Below 8 pixels some rows have height 0.
        const int yEnd = static_cast<int>(static_cast<long long>(height) * (row + 1) / kGridRows);
        for (int column = 0; column < kGridColumns; ++column) {
            const int x = static_cast<int>(static_cast<long long>(width) * column / kGridColumns);
            const int xEnd =
                static_cast<int>(static_cast<long long>(width) * (column + 1) / kGridColumns);
            segments.segments.push_back(new TImageSegmentRect(x, y, xEnd - x, yEnd - y));
        }
    }
}

void TFunctionSegmentImage::PlaceSquare(int point, int pictureSize, int& start, int& length)
{
    // With a picture size of 100, point 5 gives -10, moved to 0, and point 95 gives 80, moved back
    // to 70; both keep length 30. With size 20, point 10 goes from -5 to 0 and then to -10, and
    // the limits below turn that into start 0, length 20.
    int begin = point - kSquareSize / 2;
    if (begin < 0)
        begin = 0;
    if (begin + kSquareSize > pictureSize)
        begin = pictureSize - kSquareSize;
    // Only a picture smaller than the square leaves the square outside it.
    const int end = std::min(begin + kSquareSize, pictureSize);
    start = std::max(begin, 0);
    length = std::max(end - start, 0);
}

void TFunctionSegmentImage::SegmentSift(TVarImage& image)
{
    TImageColor picture;
    const std::string problem = LoadPicture(image.Filename(), picture);
    if (!problem.empty())
        Print(problem);
    std::vector<TInterestPoint> points;
    TInterestPointsSift detector;
    detector.Detect(picture, points);

    TImageSegmentList& segments = *image.GetSegments();
    // The old segments stay in the list, so room is reserved for them and the new ones together.
    segments.segments.reserve(segments.segments.size() + points.size());
    for (const TInterestPoint& point : points) {
        int x = 0, y = 0, width = 0, height = 0;
        PlaceSquare(point.x, picture.GetWidth(), x, width);
        PlaceSquare(point.y, picture.GetHeight(), y, height);
        segments.segments.push_back(new TImageSegmentRect(x, y, width, height));
    }
}

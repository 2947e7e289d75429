#include "functions/function_segment_image.h"

#include <algorithm>
#include <vector>

#include "functions/function_common.h"
#include "functions/work_pool.h"
#include "imaging/image.h"
#include "imaging/segment.h"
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
    if (method != "grid" && method != "sift") {
        Print("Unknown segmentation method");
        return false;
    }
    if (target.image) {
        SegmentImages({target.image}, method);
        return true;
    }
    Print(kProcessingStarted);
    SegmentImages(ImagesOf(target), method);
    Print(kProcessingDone);
    return true;
}

namespace {

// What one image's job gives the command's thread.
struct TSegmentation {
    std::string problem;
    std::vector<TPixelRect> rects;
};

// What a worker keeps from one image to the next.
struct TSegmentScratch {
    TImageColor picture;
    std::vector<TInterestPoint> points;
};

}  // namespace

void TFunctionSegmentImage::GridRects(int width, int height, std::vector<TPixelRect>& rects)
{
    rects.clear();
    rects.reserve(kGridColumns * kGridRows);
    for (int row = 0; row < kGridRows; ++row) {
        // 64-bit products: a picture wider than 2^28 pixels would overflow.
        const int y = static_cast<int>(static_cast<long long>(height) * row / kGridRows);
        const int yEnd = static_cast<int>(static_cast<long long>(height) * (row + 1) / kGridRows);
        for (int column = 0; column < kGridColumns; ++column) {
            const int x = static_cast<int>(static_cast<long long>(width) * column / kGridColumns);
            const int xEnd =
                static_cast<int>(static_cast<long long>(width) * (column + 1) / kGridColumns);
            rects.push_back({x, y, xEnd - x, yEnd - y});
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

void TFunctionSegmentImage::SegmentImages(const std::vector<TVarImage*>& images,
                                          const std::string& method)
{
    const bool grid = method == "grid";
    std::vector<TSegmentScratch> scratch(std::max<size_t>(TWorkPool::ThreadsFor(images.size(), 0), 1));
    const auto job = [&](size_t index, size_t worker, TSegmentation& result, TWorkPool::TTurn& turn) {
        TSegmentScratch& own = scratch[worker];
        result.problem = LoadPictureInTurn(images[index]->Filename(), own.picture, turn);
        const int width = own.picture.GetWidth();
        const int height = own.picture.GetHeight();
        if (grid) {
            GridRects(width, height, result.rects);
        } else {
            // Each call makes its own detector: no VLFeat state is shared
            // between the workers.
            TInterestPointsSift detector;
            detector.Detect(own.picture, own.points);
            result.rects.clear();
            result.rects.reserve(own.points.size());
            for (const TInterestPoint& point : own.points) {
                TPixelRect rect;
                PlaceSquare(point.x, width, rect.x, rect.width);
                PlaceSquare(point.y, height, rect.y, rect.height);
                result.rects.push_back(rect);
            }
        }
        turn.Release();
        own.picture.Release();
    };
    TOrderedWork<TSegmentation> work(images.size(), job);
    for (TVarImage* image : images) {
        TImageSegmentList& segments = *image->GetSegments();
        // "grid" replaces the segments even when the picture then fails.
        if (grid)
            segments.Clear();
        const TSegmentation& result = work.Take();
        if (!result.problem.empty())
            Print(result.problem);
        segments.segments.reserve(segments.segments.size() + result.rects.size());
        for (const TPixelRect& rect : result.rects)
            segments.segments.push_back(new TImageSegmentRect(rect.x, rect.y, rect.width, rect.height));
    }
}

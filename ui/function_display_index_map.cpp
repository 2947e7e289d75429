/*
 * Draws the best results of a search onto one square canvas and shows it in a modal dialog.
 * Execute lists the files from worst to best, with the query last, so that later thumbnails cover
 * earlier ones. For each file ItemCentre picks the place, CanvasRows finds the visible rows, and
 * DrawThumbnailRows copies just those rows. Both row methods must round the thumbnail's top edge
 * alike, or the picture would shift.
 */
#include "ui/function_display_index_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "ui/display_pictures.h"
#include "ui/image_display.h"
#include "variables/var_database_index.h"

TFunctionDisplayIndexMap::TFunctionDisplayIndexMap()
{
    name = "displayindexmap";
    minParams = 1;
    maxParams = 2;
}

void TFunctionDisplayIndexMap::ShowHelp()
{
    PrintLines({
        "Name:        DisplayIndexMap",
        "Description: Displays the top results of a 'databaseindex' as a 2D map",
        "Syntax:      displayindexmap(dbindex)",
        "Returns:     nothing",
        "Parameters:  1 - 'databaseindex'",
        "Parameters:  2 - bool (ShowQueryImage)",
    });
}

bool TFunctionDisplayIndexMap::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "boolean"});
}

// n must not be 0; Execute ensures this because FindIndexSource refuses an empty index. Example: f
// 3, n 4, r 450 gives 90 degrees and distance 300, so the centre is (400, 100). The sine is
// negated because rows count downwards. With f -1 the item lies 400 / n from the centre, opposite
// the drawn angle.
void TFunctionDisplayIndexMap::ItemCentre(int f, int n, int r, int& x, int& y)
{
    const double angle = (r % 360) * 3.141592653589793 / 180;
    const int half = kCanvasSize / 2;
    x = int(std::cos(angle) * (f * half) / n + half);
    y = int(std::sin(angle) * (-f * half) / n + half);
}

void TFunctionDisplayIndexMap::DrawThumbnail(TImageColor& canvas, const TImageColor& thumbnail,
                                             int x, int y)
{
    DrawThumbnailRows(canvas, thumbnail, x, y, 0, thumbnail.GetHeight());
}

// Example: y 50 and height 200 put the top at -50, so firstRow is 50 and rows 150. With y 790 and
// height 100 the top is 740, and only the first 60 rows fit.
void TFunctionDisplayIndexMap::CanvasRows(int y, int height, int& firstRow, int& rows)
{
    const long long top = static_cast<long long>(y) - height / 2;
    const long long first = std::max<long long>(0, -top);
    const long long end = std::min<long long>(height, kCanvasSize - top);
    firstRow = int(std::min<long long>(first, height));
    rows = int(std::max<long long>(end - first, 0));
}

void TFunctionDisplayIndexMap::DrawThumbnailRows(TImageColor& canvas, const TImageColor& thumbnail,
                                                 int x, int y, int firstRow, int fullHeight)
{
    const int width = thumbnail.GetWidth();
    const int height = thumbnail.GetHeight();
    const int left = x - width / 2;
    // The full height is halved, not that of the partial thumbnail, to match the top edge in
    // CanvasRows.
    const int top = y - fullHeight / 2 + firstRow;
    for (int j = 0; j < height; ++j) {
        const unsigned char* row = thumbnail.GetData() + size_t(j) * size_t(thumbnail.GetStride());
        // Columns are not clipped beforehand: x 20 with width 120 starts at column -40, and
        // SetPixel has to drop those pixels.
        for (int k = 0; k < width; ++k)
            canvas.SetPixel(left + k, top + j, row[3 * k], row[3 * k + 1], row[3 * k + 2]);
    }
}

bool TFunctionDisplayIndexMap::Execute(const TParameterList& parameters)
{
    TIndexSource source;
    if (!FindIndexSource(varList, parameters[0], kMaxResults, onOutput, source))
        return false;
    const size_t count = std::min(source.index->GetEntries().size(), kMaxResults);
    const int n = int(count);

    // Worst drawn result first, best last, the query on top of all.
    std::vector<std::string> files;
    // Testing before the decrement lets the unsigned counter reach 0 without wrapping: count 3
    // visits ranks 2, 1, 0.
    for (size_t rank = count; rank-- > 0;)
        files.push_back(source.RankFile(rank));
    if (ShowQueryImage(parameters))
        files.push_back(source.index->GetQueryFilename());

    TImageColor canvas;
    canvas.Allocate(kCanvasSize, kCanvasSize, true);
    TImageDisplay dialog;
    TImageColor loading;
    TImageColor thumbnail;
    for (size_t i = 0; i < files.size(); ++i) {
        // One draw per item, also for a picture that does not load, so that
        // the others keep their angles.
        const int r = std::rand();
        const std::string problem = LoadPicture(files[i], loading);
        if (!problem.empty()) {
            Print(problem);
            continue;
        }
        int x = 0;
        int y = 0;
        // The first file gets factor n - 1 and the best result 0; the query, at i equal to n, gets
        // -1.
        ItemCentre(n - 1 - int(i), n, r, x, y);
        // Only the rows of the thumbnail that fall on the canvas are made.
        const int height = ThumbnailHeight(loading, kThumbnailWidth);
        int firstRow = 0;
        int rows = 0;
        CanvasRows(y, height, firstRow, rows);
        // Also skips a picture so wide that its thumbnail height is 0.
        if (rows <= 0)
            continue;
        loading.ResizeRowsTo(thumbnail, kThumbnailWidth, height, firstRow, rows);
        DrawThumbnailRows(canvas, thumbnail, x, y, firstRow, height);
    }
    loading.Release();
    thumbnail.Release();
    const QImage picture = ToScreenImage(canvas);
    canvas.Release();
    dialog.SetImage(picture);
    dialog.exec();
    return true;
}

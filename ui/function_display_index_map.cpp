#include "ui/function_display_index_map.h"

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
    const int width = thumbnail.GetWidth();
    const int height = thumbnail.GetHeight();
    const int left = x - width / 2;
    const int top = y - height / 2;
    for (int j = 0; j < height; ++j) {
        const unsigned char* row = thumbnail.GetData() + size_t(j) * size_t(thumbnail.GetStride());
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
        if (!LoadThumbnail(files[i], kThumbnailWidth, loading, thumbnail)) {
            Print(PictureNotLoadedMessage(files[i]));
            continue;
        }
        int x = 0;
        int y = 0;
        ItemCentre(n - 1 - int(i), n, r, x, y);
        DrawThumbnail(canvas, thumbnail, x, y);
    }
    loading.Release();
    thumbnail.Release();
    const QImage picture = ToScreenImage(canvas);
    canvas.Release();
    dialog.SetImage(picture);
    dialog.exec();
    return true;
}

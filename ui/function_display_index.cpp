#include "ui/function_display_index.h"

#include <vector>

#include "imaging/image.h"
#include "ui/display_pictures.h"
#include "ui/index_display.h"
#include "variables/var_database_index.h"

TFunctionDisplayIndex::TFunctionDisplayIndex()
{
    name = "displayindex";
    minParams = 1;
    maxParams = 2;
}

void TFunctionDisplayIndex::ShowHelp()
{
    PrintLines({
        "Name:        DisplayIndex",
        "Description: Displays the top results of a 'databaseindex' as a 4x4 grid",
        "Syntax:      displayindex(a)",
        "Returns:     nothing",
        "Parameters:  1 - 'databaseindex'",
        "Parameters:  2 - bool (ShowQueryImage)",
    });
}

bool TFunctionDisplayIndex::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "boolean"});
}

bool TFunctionDisplayIndex::Execute(const TParameterList& parameters)
{
    const bool showQuery = ShowQueryImage(parameters);
    const size_t ranks = showQuery ? TIndexDisplay::kPlaces - 1 : TIndexDisplay::kPlaces;
    TIndexSource source;
    if (!FindIndexSource(varList, parameters[0], ranks, onOutput, source))
        return false;

    // Query first when shown, then the best results; an index with fewer
    // results leaves the last places empty.
    std::vector<std::string> files;
    if (showQuery)
        files.push_back(source.index->GetQueryFilename());
    for (size_t rank = 0; rank < ranks && rank < source.index->GetEntries().size(); ++rank)
        files.push_back(source.RankFile(rank));

    TIndexDisplay dialog;
    TImageColor loading;
    TImageColor thumbnail;
    std::vector<QImage> pictures(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string problem = LoadPicture(files[i], loading);
        if (!problem.empty()) {
            Print(problem);
            continue;
        }
        const int height = ThumbnailHeight(loading, kThumbnailWidth);
        int firstRow = 0;
        int rows = height;
        // A place shows a taller picture centred, the rows
        // (height - shown) / 2 onwards. Of a very tall thumbnail only those
        // rows are made, one more when the parities differ, so that the
        // shorter picture is centred on the same rows.
        const int shown = dialog.ShownRows(int(i));
        if (height > kMaxWholeThumbnailRows && shown > 0) {
            firstRow = (height - shown) / 2;
            rows = shown + ((height - shown) & 1);
        }
        loading.ResizeRowsTo(thumbnail, kThumbnailWidth, height, firstRow, rows);
        pictures[i] = ToScreenImage(thumbnail);
        dialog.SetImage(&pictures[i], int(i));
    }
    loading.Release();
    thumbnail.Release();
    dialog.exec();
    return true;
}

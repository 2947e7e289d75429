#pragma once

#include "interpreter/function.h"

class TImageColor;

// displayindexmap(dbindex[, ShowQueryImage]): the best results of a search
// as thumbnails on an 800 x 800 map, the better the closer to the centre,
// each at a pseudo-random angle.
class TFunctionDisplayIndexMap : public TFunction {
public:
    static constexpr int kCanvasSize = 800;
    static constexpr int kThumbnailWidth = 120;
    static constexpr size_t kMaxResults = 40;

    TFunctionDisplayIndexMap();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;

    // The centre of an item of rank factor f (n - 1 for the worst of n
    // drawn results, 0 for the best, -1 for the query) at the angle drawn
    // from r: distance f x 400 / n from the canvas centre.
    static void ItemCentre(int f, int n, int r, int& x, int& y);
    // Copies the thumbnail centred on (x, y) into the canvas; what falls
    // outside the canvas is dropped.
    static void DrawThumbnail(TImageColor& canvas, const TImageColor& thumbnail, int x, int y);
    // The rows of a thumbnail of that height centred on row y that fall on
    // the canvas: firstRow .. firstRow + rows - 1 (rows 0 when none).
    static void CanvasRows(int y, int height, int& firstRow, int& rows);
    // As DrawThumbnail for rows firstRow onwards of a thumbnail fullHeight
    // rows high, of which `rows` holds those rows.
    static void DrawThumbnailRows(TImageColor& canvas, const TImageColor& rows, int x, int y,
                                  int firstRow, int fullHeight);
};

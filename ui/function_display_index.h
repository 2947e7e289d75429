#pragma once

#include "interpreter/function.h"

// displayindex(a[, ShowQueryImage]): the query picture and the best results
// of a search, or the 16 best results, as thumbnails in a 4 x 4 grid.
class TFunctionDisplayIndex : public TFunction {
public:
    static constexpr int kThumbnailWidth = 160;
    // Thumbnails up to this height are made whole; of taller ones only the
    // rows that their place shows.
    static constexpr int kMaxWholeThumbnailRows = 1024;

    TFunctionDisplayIndex();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;
};

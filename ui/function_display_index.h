#pragma once

#include "interpreter/function.h"

// displayindex(a[, ShowQueryImage]): the query picture and the best results
// of a search, or the 16 best results, as thumbnails in a 4 x 4 grid.
class TFunctionDisplayIndex : public TFunction {
public:
    static constexpr int kThumbnailWidth = 160;

    TFunctionDisplayIndex();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;
};

#pragma once

#include "interpreter/function.h"

class TVarImage;

// loadfeature(db, "lbp"): reads every image's whole-image vector of one
// feature back from the feature store.
class TFunctionLoadFeature : public TFunction {
public:
    TFunctionLoadFeature();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;

    // Replaces (or appends) the image's vector of that name by the file's
    // values. A file that is missing or cannot be read leaves the image as
    // it was and returns false.
    bool LoadImageFeature(TVarImage& image, const std::string& featureName);
};

#pragma once

#include "interpreter/function.h"

class TVarImage;

// savefeature(db, "lbp"): writes every image's whole-image vector of one
// feature to the feature store.
class TFunctionSaveFeature : public TFunction {
public:
    TFunctionSaveFeature();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;

    enum class SaveResult { Written, NoVector, NotWritten };
    // Writes the image's file; an image without that vector gets none.
    SaveResult SaveImageFeature(const TVarImage& image, const std::string& featureName);
};

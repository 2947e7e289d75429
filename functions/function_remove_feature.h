#pragma once

#include "interpreter/function.h"

class TVarImage;

// removefeature(a, "lbp"): removes the vectors of one feature from an image,
// or from every image of a database, whole image and segments alike.
class TFunctionRemoveFeature : public TFunction {
public:
    TFunctionRemoveFeature();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;

    void RemoveFeatureFromImage(TVarImage& image, const std::string& featureName);
};

#pragma once

#include "interpreter/function.h"

// displayvisualconceptlocations(image, locations): checks that it is given
// an image and a concept-locations variable. It shows nothing: the located
// segments are drawn by displayimage.
class TFunctionDisplayVisualConceptLocations : public TFunction {
public:
    TFunctionDisplayVisualConceptLocations();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;
};

#pragma once

#include "interpreter/function.h"

// displayimage(a): shows an image variable's picture with the outline of
// every segment, grey when untagged and green when tagged.
class TFunctionDisplayImage : public TFunction {
public:
    TFunctionDisplayImage();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;
};

#pragma once

#include "interpreter/function.h"

// getclassifiersetting(cl) lists every setting of a classifier variable;
// getclassifiersetting(cl, "kernel") prints one.
class TFunctionGetClassifierSetting : public TFunction {
public:
    TFunctionGetClassifierSetting();
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;
};

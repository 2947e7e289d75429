#pragma once

#include "interpreter/function.h"

// setclassifiersetting(cl, "kernel", "linear"): changes one existing
// setting of a classifier variable's classifier.
class TFunctionSetClassifierSetting : public TFunction {
public:
    TFunctionSetClassifierSetting();
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;
};

#pragma once

#include "interpreter/function.h"

// img = loadimage("/photos/im1.jpg"): an image variable for one file. Only
// tests that the file exists; no pixel is read.
class TFunctionLoadImage : public TFunction {
public:
    TFunctionLoadImage();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    std::unique_ptr<TVar> CreateResultVariable() override;
    bool ExecuteWithResult(TVar* destination, const TParameterList& parameters) override;
};

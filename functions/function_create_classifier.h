#pragma once

#include <string>

#include "interpreter/function.h"

class TClassifier;

// cl = createclassifier("svm"): a classifier variable holding a new
// classifier of the kind "nearest", "svm" or "neural".
class TFunctionCreateClassifier : public TFunction {
public:
    TFunctionCreateClassifier();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    std::unique_ptr<TVar> CreateResultVariable() override;
    bool ExecuteWithResult(TVar* destination, const TParameterList& parameters) override;
};

// The classifier of the classifier variable that a parameter names (for the
// setting commands); otherwise prints "Parameter 1 is not of type
// 'classifier'" and returns null.
TClassifier* FindClassifier(const TVarList* list, const std::string& name,
                            const TTextCallback& print);

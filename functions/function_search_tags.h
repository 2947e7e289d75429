#pragma once

#include "interpreter/function.h"

// index = searchtags(db, "tree"): checks its database and leaves the index
// as it was; no ranking by tag is made.
class TFunctionSearchTags : public TFunction {
public:
    TFunctionSearchTags();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    std::unique_ptr<TVar> CreateResultVariable() override;
    bool ExecuteWithResult(TVar* destination, const TParameterList& parameters) override;
};

#pragma once

#include "interpreter/function.h"

// db = loaddatabase("/photos"): a database variable for the ".jpg" files of
// one directory. Lists the directory; no pixel is read.
class TFunctionLoadDatabase : public TFunction {
public:
    TFunctionLoadDatabase();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    std::unique_ptr<TVar> CreateResultVariable() override;
    bool ExecuteWithResult(TVar* destination, const TParameterList& parameters) override;
};

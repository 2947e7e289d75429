#pragma once
// The interpreter's own built-in functions: "executescript" and "reset".

#include <cstddef>

#include "interpreter/function.h"

class TFunctionExecuteScript : public TFunction {
public:
    // Scripts may run scripts; beyond this depth the innermost call is
    // refused and every running script stops.
    static constexpr int kMaxNesting = 16;
    // A longer script line is skipped with a message, and the script goes
    // on with the next line; it is never held whole in memory.
    static constexpr size_t kMaxLineLength = 64 * 1024;

    TFunctionExecuteScript();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;

private:
    int depth = 0;
    bool aborting = false;
};

class TFunctionReset : public TFunction {
public:
    TFunctionReset();
    void ShowHelp() override;
    // Keeps the default check: any number of parameters is accepted.
    bool Execute(const TParameterList& parameters) override;
};

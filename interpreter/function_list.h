#pragma once
// The registry of built-in functions: creates each once, in registration
// order, owns them and connects their callbacks.

#include <memory>
#include <string>
#include <vector>

#include "interpreter/function.h"

class TFunctionList {
public:
    TFunctionList();
    ~TFunctionList();
    TFunctionList(const TFunctionList&) = delete;
    TFunctionList& operator=(const TFunctionList&) = delete;

    void SetVarList(TVarList* list);
    void SetFeatureList(TFeatureList* list);
    void SetClassifierFactory(TClassifierFactory* factory);

    // The first function whose command word equals the name byte for byte.
    TFunction* FindFunction(const std::string& name) const;

    void SetOnOutput(TTextCallback callback) { onOutput = std::move(callback); }
    void SetOnCommand(TCommandCallback callback) { onCommand = std::move(callback); }
    // Targets of every function's two callbacks.
    void Print(const std::string& text) const { onOutput(text); }
    void ExecuteCommand(const std::string& command) const { onCommand(command); }

    // In registration order (the order of the "help" listing).
    const std::vector<std::unique_ptr<TFunction>>& GetFunctions() const { return functions; }

private:
    std::vector<std::unique_ptr<TFunction>> functions;
    TTextCallback onOutput;
    TCommandCallback onCommand;
};

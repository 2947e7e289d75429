#pragma once
// The base of every built-in function: registration values, context, the
// shared parameter checks and the defaults of the five operations.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/var.h"

class TVarList;
class TFeatureList;
class TClassifierFactory;

// Parameters as the parser left them: blanks outside quotes removed,
// lower case outside quotes, double quotes kept.
using TParameterList = std::vector<std::string>;
// Runs one command line through the controller.
using TCommandCallback = std::function<void(const std::string&)>;

class TFunction {
public:
    virtual ~TFunction();

    virtual void ShowHelp();
    virtual std::unique_ptr<TVar> CreateResultVariable();
    virtual bool CheckParameters(const TParameterList& parameters);
    virtual bool Execute(const TParameterList& parameters);
    virtual bool ExecuteWithResult(TVar* destination, const TParameterList& parameters);

    void SetVarList(TVarList* list) { varList = list; }
    void SetFeatureList(TFeatureList* list) { featureList = list; }
    void SetClassifierFactory(TClassifierFactory* factory) { classifierFactory = factory; }
    void SetOnOutput(TTextCallback callback) { onOutput = std::move(callback); }
    void SetOnCommand(TCommandCallback callback) { onCommand = std::move(callback); }

    std::string GetName() const { return name; }
    std::string GetResultType() const { return resultType; }
    bool HasResult() const { return hasResult; }
    uint32_t GetMinParams() const { return minParams; }
    uint32_t GetMaxParams() const { return maxParams; }

    // True when the count is accepted; otherwise prints one message.
    bool CheckParameterCount(uint32_t count);
    // Kinds "variable", "string" and "boolean"; any other kind passes.
    bool CheckParameterType(int position, const std::string& text, const std::string& kind);
    // The text without its first and last character.
    static std::string StripQuotes(const std::string& text);

protected:
    TFunction() = default;
    TFunction(const TFunction&) = delete;
    TFunction& operator=(const TFunction&) = delete;

    void Print(const std::string& text) const { onOutput(text); }
    // Prints help lines, one output call each.
    void PrintLines(std::initializer_list<const char*> lines) const;
    // The common check: the count first (nothing more when it fails), then
    // every present parameter against its kind, all of them even after one
    // has failed.
    bool CheckCountAndKinds(const TParameterList& parameters,
                            std::initializer_list<const char*> kinds);

    TVarList* varList = nullptr;
    TFeatureList* featureList = nullptr;
    TClassifierFactory* classifierFactory = nullptr;
    std::string name;
    bool hasResult = false;
    std::string resultType;
    uint32_t minParams = 0;
    uint32_t maxParams = 0;
    TTextCallback onOutput;
    TCommandCallback onCommand;
};

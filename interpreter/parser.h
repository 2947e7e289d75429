#pragma once
// The command grammar: assignment (a = b), call (f(x, y)) and call with a
// destination (a = f(x, y)).

#include <memory>
#include <string>
#include <vector>

#include "interpreter/var.h"

class TCommand {
public:
    std::string GetKind() const { return kind; }
    std::string GetSource() const { return source; }
    std::string GetDestination() const { return destination; }
    std::string GetFunctionName() const { return functionName; }
    void SetKind(const std::string& text) { kind = text; }
    void SetSource(const std::string& text) { source = text; }
    void SetDestination(const std::string& text) { destination = text; }
    void SetFunctionName(const std::string& text) { functionName = text; }

    // The record's own parameter list, in order, quotes kept.
    std::vector<std::string>& GetParameters() { return parameters; }
    const std::vector<std::string>& GetParameters() const { return parameters; }

private:
    std::string kind;  // "assign", "function" or "assignfunction"
    std::string source;
    std::string destination;
    std::string functionName;
    std::vector<std::string> parameters;
};

class TParser {
public:
    void SetOnOutput(TTextCallback callback) { onOutput = std::move(callback); }

    // A new record, or null after one syntax message has been printed.
    std::unique_ptr<TCommand> Parse(std::string line);

    // Lower-cases outside double quotes and removes blanks and tabs outside
    // them, scanning from the end of the line (so with an odd number of
    // quotes the text left of the first quote counts as quoted).
    static std::string Normalise(std::string line);

    std::unique_ptr<TCommand> ParseFunctionCall(const std::string& text);
    std::unique_ptr<TCommand> ParseAssignFunction(const std::string& destination,
                                                  const std::string& source);
    std::unique_ptr<TCommand> ParseAssign(const std::string& destination,
                                          const std::string& source);
    static void SplitParameters(std::string text, std::vector<std::string>& list);

private:
    std::unique_ptr<TCommand> ParseCall(const std::string& text, const char* kind);

    TTextCallback onOutput;
};

/*
 * Defaults and parameter checks for built-in functions. The controller calls CheckParameters
 * first, then Execute or ExecuteWithResult depending on HasResult; the defaults of these two
 * refuse with a message, so a function overrides the one that fits. A failed check prints its own
 * reason, which needs the output callback to be set, since calling an empty std::function throws.
 */
#include "interpreter/function.h"

#include "interpreter/text.h"

TFunction::~TFunction() = default;

void TFunction::ShowHelp()
{
    Print("No help available for this function");
}

std::unique_ptr<TVar> TFunction::CreateResultVariable()
{
    // With null, an assignment to a new variable ends as "Function failed" before
    // ExecuteWithResult is reached.
    return nullptr;
}

bool TFunction::CheckParameters(const TParameterList&)
{
    return true;
}

bool TFunction::Execute(const TParameterList&)
{
    Print("This function needs a destination variable - function not executed");
    return false;
}

bool TFunction::ExecuteWithResult(TVar*, const TParameterList&)
{
    Print("This function does not need a destination variable - function not executed");
    return false;
}

bool TFunction::CheckParameterCount(uint32_t count)
{
    if (minParams == maxParams) {
        if (count == minParams)
            return true;
        if (minParams == 0)
            Print("Function does not take parameters");
        else if (minParams == 1)
            Print("Function needs 1 parameter");
        else
            Print(FormatString("Function needs %d parameters", static_cast<int>(minParams)));
        return false;
    }
    // Both bounds count as valid: for 1 to 3, a count of 3 passes and 4 prints the message.
    if (count >= minParams && count <= maxParams)
        return true;
    Print(FormatString("Function needs %d to %d parameters", static_cast<int>(minParams),
                       static_cast<int>(maxParams)));
    return false;
}

bool TFunction::CheckParameterType(int position, const std::string& text, const std::string& kind)
{
    if (kind == "variable") {
        // Only existence is tested, not the variable's type; without a list every name is unknown.
        if (varList && varList->FindVariable(text))
            return true;
        Print(FormatString("Parameter %d (%s) is an unknown variable", position, text.c_str()));
        return false;
    }
    if (kind == "string") {
        if (!text.empty() && text.front() == '"' && text.back() == '"')
            return true;
        Print(FormatString("Parameter %d (%s) is not of type 'string', use syntax \"...\"", position,
                           text.c_str()));
        return false;
    }
    if (kind == "boolean") {
        if (text == "true" || text == "false")
            return true;
        Print(FormatString("Parameter %d (%s) is not of type 'boolean', use true or false", position,
                           text.c_str()));
        return false;
    }
    return true;
}

std::string TFunction::StripQuotes(const std::string& text)
{
    // On an empty text substr(1) would throw. Longer texts lose both end characters, whatever they
    // are: the 4 characters "ab" give the 2 from index 1.
    if (text.size() < 2)
        return std::string();
    return text.substr(1, text.size() - 2);
}

void TFunction::PrintLines(std::initializer_list<const char*> lines) const
{
    for (const char* line : lines)
        Print(line);
}

bool TFunction::CheckCountAndKinds(const TParameterList& parameters,
                                   std::initializer_list<const char*> kinds)
{
    if (!CheckParameterCount(static_cast<uint32_t>(parameters.size())))
        return false;
    bool ok = true;
    size_t index = 0;
    for (const char* kind : kinds) {
        // Kinds may outnumber the parameters when the last ones are optional: with two given and
        // three kinds, the third is not checked.
        if (index >= parameters.size())
            break;
        if (!CheckParameterType(static_cast<int>(index + 1), parameters[index], kind))
            ok = false;
        ++index;
    }
    return ok;
}

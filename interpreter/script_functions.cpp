#include "interpreter/script_functions.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <filesystem>

#include "interpreter/string_list.h"
#include "interpreter/text.h"

TFunctionExecuteScript::TFunctionExecuteScript()
{
    name = "executescript";
    minParams = 1;
    maxParams = 1;
}

void TFunctionExecuteScript::ShowHelp()
{
    PrintLines({"Name:        ExecuteScript",
                "Description: Executes a series of commands from a file",
                "Syntax:      ExecuteScript(\"C:\\File.txt\")",
                "Returns:     nothing",
                "Parameters:  1 - script file"});
}

bool TFunctionExecuteScript::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"string"});
}

bool TFunctionExecuteScript::Execute(const TParameterList& parameters)
{
    const std::string path = StripQuotes(parameters.at(0));
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        Print("File not found");
        return false;
    }
    if (depth >= kMaxNesting) {
        Print(FormatString("Scripts nested more than %d deep - stopping all scripts", kMaxNesting));
        aborting = true;
        return false;
    }

    TStringList script;
    script.LoadFromFile(path);
    ++depth;
    for (const std::string& line : script.lines) {
        if (aborting)
            break;
        onCommand(line);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    --depth;
    const bool stopped = aborting;
    if (depth == 0)
        aborting = false;
    return !stopped;
}

TFunctionReset::TFunctionReset()
{
    name = "reset";
}

void TFunctionReset::ShowHelp()
{
    PrintLines({"Name:        Reset",
                "Description: Resets the program to its startup state",
                "Syntax:      reset()",
                "Returns:     nothing"});
}

bool TFunctionReset::Execute(const TParameterList&)
{
    while (!varList->GetVariables().empty())
        varList->DeleteVariable(varList->GetVariables().front()->GetName());
    return true;
}

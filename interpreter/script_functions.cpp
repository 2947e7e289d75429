#include "interpreter/script_functions.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <filesystem>

#include "interpreter/string_list.h"
#include "interpreter/text.h"

namespace {

// Counts a running script level for as long as it runs, however it ends;
// when the outermost level ends, a stop of all scripts is over.
class TNestingLevel {
public:
    TNestingLevel(int& depth, bool& aborting) : depth(depth), aborting(aborting) { ++depth; }
    ~TNestingLevel()
    {
        if (--depth == 0)
            aborting = false;
    }
    TNestingLevel(const TNestingLevel&) = delete;
    TNestingLevel& operator=(const TNestingLevel&) = delete;

private:
    int& depth;
    bool& aborting;
};

} // namespace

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
    // The file is opened without waiting and only as a regular file, even
    // when it was swapped for a FIFO since the look at its name. One that
    // is there but may not be read runs nothing.
    const bool found = std::filesystem::is_regular_file(path, error);
    TLineReader script(path);
    if (!found || script.NoRegularFile()) {
        Print("File not found");
        return false;
    }
    if (depth >= kMaxNesting) {
        Print(FormatString("Scripts nested more than %d deep - stopping all scripts", kMaxNesting));
        aborting = true;
        return false;
    }

    // Lines run as they are read, so that a long script (or a file that is
    // no script) never stands in memory whole.
    bool stopped = false;
    {
        TNestingLevel level(depth, aborting);
        std::string line;
        size_t number = 0;
        while (!aborting) {
            const TLineReader::TResult result = script.Next(line, kMaxLineLength);
            if (result == TLineReader::TResult::End)
                break;
            ++number;
            if (result == TLineReader::TResult::TooLong)
                Print(FormatString("Line %zu of '%s' is longer than %zu bytes - line not executed",
                                   number, path.c_str(), kMaxLineLength));
            else
                onCommand(line);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        stopped = aborting;
    }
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

#include "interpreter/script_functions.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "interpreter/text.h"

namespace {

// Reads a script one line at a time, as a line file is read (a line ends at
// LF, a CR before the LF belongs to the line end, text after the last LF is
// no line, and the text ends at the first NUL byte), keeping no more of a
// line than the longest one taken.
class TScriptReader {
public:
    enum class TResult { Line, TooLong, End };

    explicit TScriptReader(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {}
    ~TScriptReader()
    {
        if (file)
            std::fclose(file);
    }
    TScriptReader(const TScriptReader&) = delete;
    TScriptReader& operator=(const TScriptReader&) = delete;

    TResult Next(std::string& line, size_t maxLength)
    {
        line.clear();
        bool tooLong = false;
        for (;;) {
            if (pos == end && !Fill())
                return TResult::End;
            const char* begin = buffer.data() + pos;
            const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', end - pos));
            const size_t count = lf ? static_cast<size_t>(lf - begin) : end - pos;
            // One byte more than the bound may be the CR of the line end.
            if (!tooLong) {
                const size_t room = maxLength + 1 - line.size();
                if (count > room)
                    tooLong = true;
                else
                    line.append(begin, count);
            }
            pos += count;
            if (!lf)
                continue;
            ++pos;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (tooLong || line.size() > maxLength) {
                line.clear();
                return TResult::TooLong;
            }
            return TResult::Line;
        }
    }

private:
    // False at the end of the text: the end of the file or a NUL byte.
    bool Fill()
    {
        if (!file || ended)
            return false;
        pos = 0;
        end = std::fread(buffer.data(), 1, buffer.size(), file);
        if (const void* nul = std::memchr(buffer.data(), '\0', end)) {
            end = static_cast<size_t>(static_cast<const char*>(nul) - buffer.data());
            ended = true;
        }
        if (end < buffer.size())
            ended = true;
        return end > 0;
    }

    std::FILE* file;
    std::vector<char> buffer = std::vector<char>(64 * 1024);
    size_t pos = 0;
    size_t end = 0;
    bool ended = false;
};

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
    if (!std::filesystem::is_regular_file(path, error)) {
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
        TScriptReader script(path);
        TNestingLevel level(depth, aborting);
        std::string line;
        size_t number = 0;
        while (!aborting) {
            const TScriptReader::TResult result = script.Next(line, kMaxLineLength);
            if (result == TScriptReader::TResult::End)
                break;
            ++number;
            if (result == TScriptReader::TResult::TooLong)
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

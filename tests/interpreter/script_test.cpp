#include <gtest/gtest.h>

#include <algorithm>

#include "interpreter/ctrl_main.h"
#include "interpreter/script_functions.h"
#include "interpreter/string_list.h"
#include "interpreter/var.h"
#include "tests/interpreter/test_vars.h"
#include "tests/support/controller_fixture.h"

namespace {

using Lines = std::vector<std::string>;

void AddVars(ControllerFixture& app, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        auto variable = std::make_unique<TTestVar>();
        variable->SetName(name);
        app.Controller().GetVariables().AddVariable(std::move(variable));
    }
}

size_t VariableCount(ControllerFixture& app)
{
    return app.Controller().GetVariables().GetVariables().size();
}

TEST(ExecuteScript, RunsEveryLineAlongTheRoad)
{
    ControllerFixture app;
    AddVars(app, {"a", "b"});
    WriteFile(app.File("script.txt"), "reset()\nnot a call\nhelp reset\nreset()\n");
    EXPECT_EQ(app.Run("executescript(\"script.txt\")"),
              (Lines{"> executescript(\"script.txt\")", "> reset()", "> not a call",
                     "Syntax error while parsing function call", "> help reset",
                     "Name:        Reset", "Description: Resets the program to its startup state",
                     "Syntax:      reset()", "Returns:     nothing", "> reset()"}));
    EXPECT_EQ(VariableCount(app), 0u);
    // The script's lines stand in front of the command that ran them.
    EXPECT_EQ(app.Controller().GetHistory().lines,
              (Lines{"reset()", "help reset", "not a call", "reset()",
                     "executescript(\"script.txt\")"}));
}

TEST(ExecuteScript, LineEndsDecideWhatRuns)
{
    for (const std::string& text : {std::string("reset()\r\nreset()\r\nnosuch()"),
                                    std::string("reset()\nreset()\nnosuch()")}) {
        ControllerFixture app;
        WriteFile(app.File("s.txt"), text);
        // The last line has no line end and is not run.
        EXPECT_EQ(app.Run("executescript(\"s.txt\")"),
                  (Lines{"> executescript(\"s.txt\")", "> reset()", "> reset()"}));
    }
}

TEST(ExecuteScript, PathKeepsItsCase)
{
    ControllerFixture app;
    WriteFile(app.File("Setup Script.TXT"), "reset()\n");
    EXPECT_EQ(app.Run("ExecuteScript(\"Setup Script.TXT\")"),
              (Lines{"> ExecuteScript(\"Setup Script.TXT\")", "> reset()"}));
}

TEST(ExecuteScript, RefusesWhatIsNotAFile)
{
    ControllerFixture app;
    std::filesystem::create_directory(app.File("dir"));
    EXPECT_EQ(app.Run("executescript(\"dir\")"),
              (Lines{"> executescript(\"dir\")", "File not found", "Function failed"}));
    EXPECT_EQ(app.Run("x = executescript(\"dir\")"),
              (Lines{"> x = executescript(\"dir\")",
                     "Function does not return a value - function not executed"}));
}

TEST(ExecuteScript, ScriptThatRunsItselfEndsWithAMessage)
{
    ControllerFixture app;
    WriteFile(app.File("loop.txt"), "executescript(\"loop.txt\")\nexecutescript(\"loop.txt\")\n");
    const Lines lines = app.Run("executescript(\"loop.txt\")");
    const std::string limit = "Scripts nested more than " +
                              std::to_string(TFunctionExecuteScript::kMaxNesting) +
                              " deep - stopping all scripts";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), limit), 1);
    // Every level stops: the second line of no level runs.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "> executescript(\"loop.txt\")"),
              TFunctionExecuteScript::kMaxNesting + 1);
    EXPECT_EQ(lines.back(), "Function failed");

    // The next script runs normally again.
    WriteFile(app.File("ok.txt"), "reset()\n");
    EXPECT_EQ(app.Run("executescript(\"ok.txt\")"),
              (Lines{"> executescript(\"ok.txt\")", "> reset()"}));
}

TEST(Reset, DeletesEverythingWhateverItsParameters)
{
    ControllerFixture app;
    EXPECT_EQ(app.Run("reset()"), Lines{"> reset()"});
    AddVars(app, {"a", "b", "c"});
    EXPECT_EQ(app.Run("reset(a, b)"), Lines{"> reset(a, b)"});
    EXPECT_EQ(VariableCount(app), 0u);
}

}  // namespace

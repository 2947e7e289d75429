#include <gtest/gtest.h>

#include <QLineEdit>
#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "interpreter/ctrl_main.h"
#include "interpreter/script_functions.h"
#include "interpreter/string_list.h"
#include "interpreter/var.h"
#include "tests/interpreter/test_vars.h"
#include "tests/support/controller_fixture.h"
#include "ui/main_window.h"
#include "ui_main_window.h"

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
    // Both variables are gone, so reset() was carried out and not just echoed. The history checked
    // next reads newest first: the four script lines in reverse order, then the command that
    // started them. The line with the syntax error is recorded as well.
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
    // The function is found although its name is typed in mixed case, while the file name has to
    // arrive unlowered to match on a case-sensitive file system.
    EXPECT_EQ(app.Run("ExecuteScript(\"Setup Script.TXT\")"),
              (Lines{"> ExecuteScript(\"Setup Script.TXT\")", "> reset()"}));
}

TEST(ExecuteScript, RefusesWhatIsNotAFile)
{
    ControllerFixture app;
    std::filesystem::create_directory(app.File("dir"));
    // A FIFO is not waited on, nor is one behind a link.
    ASSERT_EQ(mkfifo(app.File("fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink("fifo", app.File("link"));
    for (const std::string name : {"dir", "fifo", "link"})
        EXPECT_EQ(app.Run("executescript(\"" + name + "\")"),
                  (Lines{"> executescript(\"" + name + "\")", "File not found", "Function failed"}));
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
    // With a limit of N the typed command gives one echo and the first line of each of the N
    // running scripts gives another, N + 1 in all. The last of these is refused with the message.
    // A level that went on to its second line would add an echo and break the count below.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), limit), 1);
    // Every level stops: the second line of no level runs.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "> executescript(\"loop.txt\")"),
              TFunctionExecuteScript::kMaxNesting + 1);
    EXPECT_EQ(lines.back(), "Function failed");

    // The next script runs normally again.
    WriteFile(app.File("ok.txt"), "reset()\n");
    // Run on the same controller, so it also shows that the nesting depth and the stop do not
    // outlast the failure.
    EXPECT_EQ(app.Run("executescript(\"ok.txt\")"),
              (Lines{"> executescript(\"ok.txt\")", "> reset()"}));
}

// reset() with one quoted parameter, exactly this many bytes long; reset
// takes any parameters.
std::string ResetOfLength(size_t length)
{
    // The fixed text takes 9 bytes, 7 before the filling and 2 after it, so 65536 gives 65527
    // letters. A length below 9 would wrap around in size_t.
    return "reset(\"" + std::string(length - 9, 'x') + "\")";
}

TEST(LongLines, ScriptLinesAboveTheBoundAreSkippedByNumber)
{
    ControllerFixture app;
    const size_t bound = TFunctionExecuteScript::kMaxLineLength;
    ASSERT_EQ(bound, 65536u);
    const std::string atBound = ResetOfLength(bound);
    // Its CR falls on the last byte of the first 64 KiB, its LF after it.
    const std::string endsAcrossReads = ResetOfLength(64 * 1024 - 9);
    WriteFile(app.File("long.txt"),
              "reset()\n" +                          // 1
              endsAcrossReads + "\r\n" +             // 2
              atBound + "\r\n" +                     // 3: CR LF is the line end
              ResetOfLength(bound + 1) + "\n" +      // 4
              atBound + "\r\r\n" +                   // 5: one CR belongs to the line
              ResetOfLength(40 * bound) + "\n" +     // 6
              "reset()\n" +                          // 7
              ResetOfLength(bound + 1));             // no line end: no line
    const auto skipped = [](int number) {
        return "Line " + std::to_string(number) +
               " of 'long.txt' is longer than 65536 bytes - line not executed";
    };
    EXPECT_EQ(app.Run("executescript(\"long.txt\")"),
              (Lines{"> executescript(\"long.txt\")", "> reset()", "> " + endsAcrossReads,
                     "> " + atBound, skipped(4), skipped(5), skipped(6), "> reset()"}));
    // Skipped lines are not recorded either.
    EXPECT_EQ(app.Controller().GetHistory().lines,
              (Lines{"reset()", atBound, endsAcrossReads, "reset()", "executescript(\"long.txt\")"}));

    // The text ends at a NUL byte, also inside an over-long line.
    WriteFile(app.File("nul.txt"), "reset()\n" + std::string(3 * bound, 'x') +
                                       std::string(1, '\0') + "\nreset()\n");
    // The over-long line meets the NUL before any line end, so it gives no message, and the
    // reset() behind the NUL is not reached.
    EXPECT_EQ(app.Run("executescript(\"nul.txt\")"),
              (Lines{"> executescript(\"nul.txt\")", "> reset()"}));
}

TEST(LongLines, CommandLineAboveTheBoundIsNotRun)
{
    ControllerFixture app;
    const size_t bound = TCtrlMain::kMaxCommandLength;
    const std::string refused = "Command line longer than 65536 bytes - command not executed";
    const std::string atBound = ResetOfLength(bound);
    AddVars(app, {"a"});
    EXPECT_EQ(app.Run(atBound), Lines{"> " + atBound});
    EXPECT_EQ(VariableCount(app), 0u);

    // The accepted command emptied the table; a new variable makes it visible if a refused one
    // runs.
    AddVars(app, {"a"});
    for (const size_t length : {bound + 1, 64 * bound}) {
        // Neither echoed nor recorded nor run.
        EXPECT_EQ(app.Run(ResetOfLength(length)), Lines{refused}) << length;
    }
    EXPECT_EQ(VariableCount(app), 1u);
    EXPECT_EQ(app.Controller().GetHistory().lines, Lines{atBound});

    // Typed: 30000 euro signs fit the command line and are 90000 bytes. The
    // line keeps its text, to be shortened.
    std::string typed = "reset(\"";
    // The bound counts bytes, not characters: 30009 characters stay under QLineEdit's default
    // limit of 32767, yet make 90009 bytes, above 65536.
    for (int i = 0; i < 30000; ++i)
        typed += "\xE2\x82\xAC";
    typed += "\")";
    EXPECT_EQ(app.Type(typed), Lines{refused});
    EXPECT_EQ(app.Window().Form()->leCommand->text().toStdString(), typed);
    EXPECT_EQ(VariableCount(app), 1u);
}

TEST(Reset, DeletesEverythingWhateverItsParameters)
{
    ControllerFixture app;
    EXPECT_EQ(app.Run("reset()"), Lines{"> reset()"});
    AddVars(app, {"a", "b", "c"});
    // c is not named among the parameters and is deleted too.
    EXPECT_EQ(app.Run("reset(a, b)"), Lines{"> reset(a, b)"});
    EXPECT_EQ(VariableCount(app), 0u);
}

}  // namespace

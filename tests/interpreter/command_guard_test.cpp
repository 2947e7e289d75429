// A command that throws fails like one that returns false; the program, its
// variables and its history go on.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTableWidget>
#include <algorithm>
#include <new>
#include <stdexcept>

#include "interpreter/ctrl_main.h"
#include "interpreter/function_list.h"
#include "interpreter/script_functions.h"
#include "interpreter/string_list.h"
#include "interpreter/var.h"
#include "tests/interpreter/test_vars.h"
#include "tests/support/controller_fixture.h"
#include "ui/main_window.h"
#include "ui_main_window.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kOutOfMemory = "Out of memory - command stopped";
const std::string kFault = "Internal error (plug-in fault) - command stopped";

enum class TThrow { BadAlloc, RuntimeError };

[[noreturn]] void Throw(TThrow what)
{
    if (what == TThrow::BadAlloc)
        throw std::bad_alloc();
    throw std::runtime_error("plug-in fault");
}

// A variable whose copy runs out of memory.
class TThrowingVar : public TTestVar {
public:
    std::unique_ptr<TVar> CreateNew() const override { return std::make_unique<TThrowingVar>(); }
    void Assign(const TVar*) override { Throw(TThrow::BadAlloc); }
};

// From now on, every message of the function throws instead of printing:
// the exception starts deep inside the function's run.
void ThrowOnPrint(ControllerFixture& app, const std::string& function, TThrow what)
{
    TFunction* target = app.Controller().GetFunctions().FindFunction(function);
    ASSERT_NE(target, nullptr);
    target->SetOnOutput([what](const std::string&) { Throw(what); });
}

bool Has(ControllerFixture& app, const std::string& name)
{
    return app.Controller().GetVariables().FindVariable(name) != nullptr;
}

int TableRows(ControllerFixture& app)
{
    return app.Window().Form()->twVariables->rowCount();
}

TEST(CommandGuard, ThrowingCallFailsAndRemovesItsDestination)
{
    struct Case {
        const char* what;
        TThrow thrown;
        std::string reason;
        bool destinationBefore;
    };
    const std::vector<Case> cases = {
        {"out of memory, new destination", TThrow::BadAlloc, kOutOfMemory, false},
        {"out of memory, destination of the right type", TThrow::BadAlloc, kOutOfMemory, true},
        {"other exception, new destination", TThrow::RuntimeError, kFault, false},
        {"other exception, destination of the right type", TThrow::RuntimeError, kFault, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerFixture app;
        WriteFile(app.File("a.jpg"), "");
        if (c.destinationBefore) {
            ASSERT_EQ(app.Messages("x = loadimage(\"a.jpg\")"), Lines{});
        }
        ASSERT_EQ(app.Messages("keep = loadimage(\"a.jpg\")"), Lines{});
        ThrowOnPrint(app, "loadimage", c.thrown);

        // "File does not exist" is where the function throws.
        EXPECT_EQ(app.Run("x = loadimage(\"missing.jpg\")"),
                  (Lines{"> x = loadimage(\"missing.jpg\")", c.reason, "Function failed"}));
        EXPECT_FALSE(Has(app, "x"));
        EXPECT_TRUE(Has(app, "keep"));
        EXPECT_EQ(TableRows(app), 1);  // the table was refreshed

        // A call without destination fails the same way.
        ThrowOnPrint(app, "executescript", c.thrown);
        EXPECT_EQ(app.Run("executescript(\"missing.txt\")"),
                  (Lines{"> executescript(\"missing.txt\")", c.reason, "Function failed"}));

        // The history holds every command, and the next one runs.
        EXPECT_EQ(app.Controller().GetHistory().lines.front(), "executescript(\"missing.txt\")");
        EXPECT_EQ(app.Run("y = keep"), Lines{"> y = keep"});
        EXPECT_TRUE(Has(app, "y"));
    }
}

TEST(CommandGuard, ThrowingCopyLosesOnlyItsDestination)
{
    ControllerFixture app;
    auto source = std::make_unique<TThrowingVar>();
    source->SetName("a");
    app.Controller().GetVariables().AddVariable(std::move(source));

    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "destination existed" : "new destination");
        if (existing) {
            auto destination = std::make_unique<TThrowingVar>();
            destination->SetName("b");
            app.Controller().GetVariables().AddVariable(std::move(destination));
        }
        // An assignment is no function call: no "Function failed".
        EXPECT_EQ(app.Run("b = a"), (Lines{"> b = a", kOutOfMemory}));
        EXPECT_FALSE(Has(app, "b"));
        EXPECT_TRUE(Has(app, "a"));
    }
    // An assignment to itself copied nothing: the variable stays.
    EXPECT_EQ(app.Run("a = a"), (Lines{"> a = a", kOutOfMemory}));
    EXPECT_TRUE(Has(app, "a"));
}

TEST(CommandGuard, ScriptGoesOnAfterAThrowingLine)
{
    ControllerFixture app;
    WriteFile(app.File("a.jpg"), "");
    WriteFile(app.File("s.txt"),
              "x = loadimage(\"missing.jpg\")\n"
              "y = loadimage(\"a.jpg\")\n");
    ThrowOnPrint(app, "loadimage", TThrow::BadAlloc);
    EXPECT_EQ(app.Run("executescript(\"s.txt\")"),
              (Lines{"> executescript(\"s.txt\")", "> x = loadimage(\"missing.jpg\")", kOutOfMemory,
                     "Function failed", "> y = loadimage(\"a.jpg\")"}));
    EXPECT_FALSE(Has(app, "x"));
    EXPECT_TRUE(Has(app, "y"));
    EXPECT_EQ(app.Controller().GetHistory().lines,
              (Lines{"y = loadimage(\"a.jpg\")", "x = loadimage(\"missing.jpg\")",
                     "executescript(\"s.txt\")"}));

    // The script's nesting count came back: scripts run as deep as before.
    WriteFile(app.File("loop.txt"), "executescript(\"loop.txt\")\n");
    const Lines lines = app.Run("executescript(\"loop.txt\")");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "> executescript(\"loop.txt\")"),
              TFunctionExecuteScript::kMaxNesting + 1);
}

TEST(CommandGuard, EnterInTheWindowSurvivesAThrowingCommand)
{
    // Enter runs the command from inside a Qt slot: an exception there
    // would end the program.
    ControllerFixture app;
    ThrowOnPrint(app, "loadimage", TThrow::RuntimeError);
    EXPECT_EQ(app.Type("x = loadimage(\"missing.jpg\")"),
              (Lines{"> x = loadimage(\"missing.jpg\")", kFault, "Function failed"}));
    EXPECT_TRUE(app.Window().Form()->leCommand->text().isEmpty());
    EXPECT_EQ(app.Type("help reset").at(1), "Name:        Reset");
    EXPECT_EQ(app.Controller().GetHistory().lines,
              (Lines{"help reset", "x = loadimage(\"missing.jpg\")"}));
}

}  // namespace

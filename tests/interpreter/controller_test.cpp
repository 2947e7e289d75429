#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/feature.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/function_list.h"
#include "interpreter/string_list.h"
#include "tests/interpreter/test_vars.h"
#include "tests/support/controller_fixture.h"
#include "ui/main_window.h"
#include "ui_main_window.h"
#include "variables/var_image.h"

namespace {

using Lines = std::vector<std::string>;

// The returned pointer is borrowed. Ownership moves into the controller's list, so use it only
// while the variable stays there; a command that replaces or removes the variable leaves it
// dangling.
TTestVar* AddTestVar(ControllerFixture& app, const std::string& name,
                     const std::string& type = "testvar", const std::string& value = "")
{
    auto variable = std::make_unique<TTestVar>(type);
    variable->SetName(name);
    variable->value = value;
    TTestVar* raw = variable.get();
    app.Controller().GetVariables().AddVariable(std::move(variable));
    return raw;
}

Lines VariableNames(ControllerFixture& app)
{
    Lines names;
    for (const auto& v : app.Controller().GetVariables().GetVariables())
        names.push_back(v->GetName());
    return names;
}

// Built from the live function list, so a newly registered function needs no change here. The
// comparison therefore proves order and format, not which functions exist.
Lines HelpListing(ControllerFixture& app)
{
    Lines lines = {"Available functions:"};
    for (const auto& f : app.Controller().GetFunctions().GetFunctions())
        lines.push_back("- " + f->GetName());
    return lines;
}

QString CommandLine(ControllerFixture& app)
{
    return app.Window().Form()->leCommand->text();
}

TEST(ControllerHelp, ListsFunctionsInRegistrationOrder)
{
    ControllerFixture app;
    const Lines listing = HelpListing(app);
    // The heading plus at least two functions; with fewer, the order would prove nothing.
    ASSERT_GE(listing.size(), 3u);
    EXPECT_EQ(listing.back(), "- reset");

    // White space around the word is ignored when help is recognised, yet the echo and the history
    // keep the line exactly as given.
    for (const std::string line : {"help", "  help\t", "\thelp\v\f "}) {
        Lines expected = {"> " + line};
        expected.insert(expected.end(), listing.begin(), listing.end());
        EXPECT_EQ(app.Run(line), expected);
        EXPECT_EQ(app.Controller().GetHistory().lines.front(), line);
    }
    // The return value tells whether the line was taken as a help request. Line ends count as
    // white space, the control character 0x01 does not.
    EXPECT_TRUE(app.Controller().ExecuteHelp("\r\nhelp\r\n"));
    EXPECT_FALSE(app.Controller().ExecuteHelp("help\x01"));
    // Typed into the command line: the line keeps its text.
    app.Type(" help ");
    EXPECT_EQ(CommandLine(app).toStdString(), " help ");
}

TEST(ControllerHelp, LooksUpTheNameAsTyped)
{
    ControllerFixture app;
    EXPECT_EQ(app.Run("help reset"),
              (Lines{"> help reset", "Name:        Reset",
                     "Description: Resets the program to its startup state",
                     "Syntax:      reset()", "Returns:     nothing"}));
    // The name is not lowered before the lookup, although the parser lowers unquoted names in
    // ordinary calls.
    EXPECT_EQ(app.Run("help Reset"), (Lines{"> help Reset", "Function 'Reset' not found"}));
    // Just one blank separates the word from the name, so the second blank becomes part of the
    // name looked up.
    EXPECT_EQ(app.Run("help  reset"), (Lines{"> help  reset", "Function ' reset' not found"}));
    // With brackets the line is an ordinary function call, and no function named help is
    // registered.
    EXPECT_EQ(app.Run("help()"), (Lines{"> help()", "Function 'help' not found"}));
    EXPECT_EQ(app.Run("help(reset)"), (Lines{"> help(reset)", "Function 'help' not found"}));
    // Only the lower-case word is recognised. Other spellings reach the parser, which refuses a
    // line that has neither brackets nor "=".
    EXPECT_EQ(app.Run("HELP"), (Lines{"> HELP", "Syntax error while parsing function call"}));
    EXPECT_EQ(app.Run("Help"), (Lines{"> Help", "Syntax error while parsing function call"}));
}

TEST(ControllerHelp, HelpDoesNotRefreshTheVariablesTable)
{
    ControllerFixture app;
    AddTestVar(app, "a");
    QTableWidget* table = app.Window().Form()->twVariables;
    app.Run("help");
    // The variable is already in the list, but it was added behind the controller's back and help
    // redraws nothing, so the table still has no rows.
    EXPECT_EQ(table->rowCount(), 0);
    app.Run("reset(");  // a syntax error refreshes nothing either
    EXPECT_EQ(table->rowCount(), 0);
    app.Run("b = a");
    // The first successful command redraws the whole table, so both the hand-added a and the new b
    // appear.
    EXPECT_EQ(table->rowCount(), 2);
}

TEST(ControllerRoad, EmptyLineIsRecordedAndRefused)
{
    ControllerFixture app;
    EXPECT_EQ(app.Type(""), (Lines{"> ", "Syntax error while parsing function call"}));
    // The history holds one entry that is an empty string, which is not the same as an empty
    // history.
    EXPECT_EQ(app.Controller().GetHistory().lines, Lines{""});
}

TEST(ControllerRoad, FailureTable)
{
    struct Case {
        std::string command;
        Lines printed;
    };
    // No case has any variable to start with, so a and b are unknown names throughout. Checks made
    // before the call add "function not executed" or name the parameter, while a call that ran and
    // failed ends with "Function failed".
    const std::vector<Case> cases = {
        {"nosuch(a)", {"Function 'nosuch' not found"}},
        {"x = nosuch(a)", {"Function 'nosuch' not found"}},
        {"x = reset()", {"Function does not return a value - function not executed"}},
        {"executescript(a)",
         {"Parameter 1 (a) is not of type 'string', use syntax \"...\""}},
        {"executescript()", {"Function needs 1 parameter"}},
        {"executescript(\"missing.txt\")", {"File not found", "Function failed"}},
        {"b = a", {"Variable 'a' not found"}},
        {"=b", {"Destination variable not specified"}},
        {"a=", {"Source variable not specified"}},
        {"loadimage(\"x.jpg\")",
         {"Function returns a value, but no return variable given - function not executed"}},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps a variable left by one command from hiding a fault
        // in the next.
        ControllerFixture app;
        Lines expected = {"> " + c.command};
        expected.insert(expected.end(), c.printed.begin(), c.printed.end());
        EXPECT_EQ(app.Type(c.command), expected);
        // A refused assignment must not leave its destination behind: "x = nosuch(a)" creates no
        // x.
        EXPECT_TRUE(VariableNames(app).empty()) << c.command;
        // A command clears the input line even when it fails, unlike help, which leaves its text
        // standing.
        EXPECT_TRUE(CommandLine(app).isEmpty()) << c.command;
    }
}

TEST(ControllerRoad, MessagesAreIndentedAndEchoIsNot)
{
    ControllerFixture app;
    app.Run("nosuch()");
    // Compares the raw output, because the lines returned by Run and Type come without the two
    // leading blanks.
    EXPECT_EQ(app.Output(), "> nosuch()\n  Function 'nosuch' not found\n");
}

TEST(ControllerAssign, CopiesCreatesAndReplaces)
{
    ControllerFixture app;
    TTestVar* a = AddTestVar(app, "a", "testvar", "42");
    AddTestVar(app, "c", "othertype", "c-value");

    // b = a creates b last in the table, holding a copy of a's value.
    EXPECT_EQ(app.Run("b = a"), Lines{"> b = a"});
    EXPECT_EQ(VariableNames(app), (Lines{"a", "c", "b"}));
    auto* b = dynamic_cast<TTestVar*>(app.Controller().GetVariables().FindVariable("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->value, "42");

    // c = a replaces c, of another type; the new c stands last.
    EXPECT_EQ(app.Run("c = a"),
              (Lines{"> c = a", "Destination variable has a different type, replacing it"}));
    // The old c is taken out of the middle of a, c, b and the new one is appended, which gives a,
    // b, c.
    EXPECT_EQ(VariableNames(app), (Lines{"a", "b", "c"}));
    EXPECT_EQ(app.Controller().GetVariables().FindVariable("c")->GetType(), "testvar");

    // a = a prints nothing, keeps the place and assigns from itself.
    EXPECT_EQ(app.Run("a = a"), Lines{"> a = a"});
    EXPECT_EQ(VariableNames(app), (Lines{"a", "b", "c"}));
    // The earlier commands assigned into b and c, so the single call counted on a comes from "a =
    // a". Reading it through the old pointer also relies on a not having been replaced.
    EXPECT_EQ(a->assignCalls, 1);
    EXPECT_EQ(a->lastSource, a);

    // A missing source leaves an existing destination alone.
    EXPECT_EQ(app.Run("b = nothing"), (Lines{"> b = nothing", "Variable 'nothing' not found"}));
    EXPECT_EQ(dynamic_cast<TTestVar*>(app.Controller().GetVariables().FindVariable("b"))->value,
              "42");
}

TEST(ControllerAssignFunction, CheckFailureLeavesDestinationOfAnotherType)
{
    ControllerFixture app;
    AddTestVar(app, "x");
    // Parameters are checked before the destination is touched. Otherwise the bad argument would
    // cost the user the old x, and the replacing message would be printed.
    EXPECT_EQ(app.Run("x = loadimage(noquotes)"),
              (Lines{"> x = loadimage(noquotes)",
                     "Parameter 1 (noquotes) is not of type 'string', use syntax \"...\""}));
    EXPECT_EQ(app.Controller().GetVariables().FindVariable("x")->GetType(), "testvar");
}

TEST(ControllerAssignFunction, ReplacesAndRemovesDestinations)
{
    ControllerFixture app;
    // Not a decodable picture on purpose: loadimage succeeds as long as the file exists. The
    // commands below use bare file names, so they depend on the fixture's folder being the working
    // directory.
    WriteFile(app.File("photo.jpg"), "not really a picture");
    AddTestVar(app, "x");
    AddTestVar(app, "y");

    // Another type is replaced; the new variable stands last.
    EXPECT_EQ(app.Run("x = loadimage(\"photo.jpg\")"),
              (Lines{"> x = loadimage(\"photo.jpg\")",
                     "Destination variable already exists but has a different type, replacing it"}));
    EXPECT_EQ(VariableNames(app), (Lines{"y", "x"}));
    EXPECT_EQ(app.Controller().GetVariables().FindVariable("x")->GetType(), "image");

    // A failing call removes a destination that existed with the right type.
    EXPECT_EQ(app.Run("x = loadimage(\"missing.jpg\")"),
              (Lines{"> x = loadimage(\"missing.jpg\")", "File does not exist", "Function failed"}));
    // By now x is an image, so no replacing message is printed. After the failed call x is dropped
    // rather than kept with its earlier picture, and only y remains.
    EXPECT_EQ(VariableNames(app), Lines{"y"});
}

TEST(ControllerVariablesTable, ShowsEveryVariableWithThumbnailsForImages)
{
    ControllerFixture app;
    // 8 by 6 is far smaller than a thumbnail, so the test also covers enlarging: a factor of 5
    // gives the expected 40 by 30 with the 4:3 shape kept.
    QImage picture(8, 6, QImage::Format_RGB888);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(app.File("thumb.png"))));

    AddTestVar(app, "first", "testvar", "1");
    auto image = std::make_unique<TVarImage>();
    image->SetName("img");
    image->SetFilename(app.File("thumb.png"));
    app.Controller().GetVariables().AddVariable(std::move(image));
    auto gone = std::make_unique<TVarImage>();
    gone->SetName("gone");
    gone->SetFilename(app.File("gone.png"));
    app.Controller().GetVariables().AddVariable(std::move(gone));
    // Needed because the variables were added directly to the list and no command has run to
    // refresh the table.
    app.Controller().UpdateVariables();

    QTableWidget* table = app.Window().Form()->twVariables;
    ASSERT_EQ(table->rowCount(), 3);
    // Cells hold label widgets rather than table items, so the text has to be read through
    // cellWidget.
    auto cell = [&](int row, int column) { return qobject_cast<QLabel*>(table->cellWidget(row, column)); };
    EXPECT_EQ(cell(0, 0)->text(), "first");
    EXPECT_EQ(cell(0, 1)->text(), "testvar");
    EXPECT_EQ(cell(0, 2)->text(), "value 1");
    // For an image the type cell shows a picture in place of the type name.
    EXPECT_EQ(cell(1, 1)->text(), "");
    ASSERT_FALSE(cell(1, 1)->pixmap().isNull());
    EXPECT_EQ(cell(1, 1)->pixmap().size(), QSize(40, 30));
    EXPECT_EQ(cell(1, 2)->text().toStdString(),
              "Filename: \"" + app.File("thumb.png") + "\", no features");
    // An image whose file has gone: blank type cell, name and description shown.
    EXPECT_TRUE(cell(2, 1)->pixmap().isNull());
    EXPECT_EQ(cell(2, 0)->text(), "gone");
}

TEST(ControllerStartup, FillsSideTablesAndMakesFeatureStorage)
{
    ControllerFixture app;
    auto texts = [](QTableWidget* table) {
        Lines lines;
        for (int row = 0; row < table->rowCount(); ++row)
            lines.push_back(qobject_cast<QLabel*>(table->cellWidget(row, 0))->text().toStdString());
        return lines;
    };
    const Ui_MainWindow* form = app.Window().Form();
    const Lines features = texts(form->twFeatures);
    ASSERT_GE(features.size(), 2u);
    EXPECT_EQ(features[0], "hsv");
    EXPECT_EQ(features[1], "lbp");
    // Only the first two names are fixed above; for the rest it is enough that the table has one
    // row for each feature.
    EXPECT_EQ(features.size(), app.Controller().GetFeatures().features.size());
    EXPECT_EQ(texts(form->twClassifiers), (Lines{"nearest", "neural", "svm"}));
    EXPECT_EQ(texts(form->twSegmentationMethods), (Lines{"grid", "sift"}));
    EXPECT_TRUE(std::filesystem::is_directory(app.File("FeatureStorage")));
    // Nothing is printed at start-up.
    EXPECT_EQ(app.Output(), "");
}

TEST(ControllerStartup, SurvivesAFileNamedFeatureStorage)
{
    // The declaration order matters: objects go in reverse, so the window is destroyed before the
    // working directory is restored, and the folder is removed last.
    TempDir dir;
    ScopedWorkingDir cwd(dir.Path());
    WriteFile(dir.File("FeatureStorage"), "in the way");
    MainWindow window;
    {
        // The inner block ends the controller before the files are checked, while the temporary
        // folder is still the working directory.
        TCtrlMain controller(&window);
        controller.ExecuteCommand("reset()");
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("FeatureStorage")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("CommandHistory.txt")));
}

TEST(ControllerHistory, KeepsTheLast25NewestFirst)
{
    ControllerFixture app;
    for (int i = 1; i <= 26; ++i)
        app.Run("c" + std::to_string(i) + "()");
    app.Run("c26()");
    const Lines& lines = app.Controller().GetHistory().lines;
    // 27 commands were run and 25 are kept, so c1() and c2() fall off the end. Unknown functions
    // are recorded like any others.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "c26()");
    EXPECT_EQ(lines[1], "c26()");  // repeats are stored again
    EXPECT_EQ(lines[24], "c3()");
}

TEST(ControllerHistory, BrowsesWithUpAndDown)
{
    ControllerFixture app;
    // Each of these is a syntax error, but refused lines enter the history too.
    for (const char* command : {"a", "b", "c"})
        app.Run(command);
    QLineEdit* line = app.Window().Form()->leCommand;
    auto press = [&](Qt::Key key) {
        QTest::keyClick(line, key);
        return line->text().toStdString();
    };
    EXPECT_EQ(press(Qt::Key_Up), "c");
    EXPECT_EQ(press(Qt::Key_Up), "b");
    EXPECT_EQ(press(Qt::Key_Up), "a");
    // At the oldest entry Up stays where it is; it neither wraps round nor clears the line.
    EXPECT_EQ(press(Qt::Key_Up), "a");
    EXPECT_EQ(press(Qt::Key_Down), "b");
    EXPECT_EQ(press(Qt::Key_Down), "c");
    // Down past the newest entry leaves browsing with an empty line. From there a further Down
    // does not touch what the user has typed.
    EXPECT_EQ(press(Qt::Key_Down), "");
    line->setText("typed");
    EXPECT_EQ(press(Qt::Key_Down), "typed");

    // Escape clears the line but keeps the position: Up goes one older.
    EXPECT_EQ(press(Qt::Key_Up), "c");
    EXPECT_EQ(press(Qt::Key_Escape), "");
    EXPECT_EQ(press(Qt::Key_Up), "b");

    // Running a command resets the browsing to the newest entry.
    app.Type("d");
    EXPECT_EQ(press(Qt::Key_Up), "d");
}

TEST(ControllerHistory, EmptyHistoryUpDoesNothing)
{
    ControllerFixture app;
    QLineEdit* line = app.Window().Form()->leCommand;
    line->setText("x");
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "x");
    // -1 stands for not browsing; 0 would be the newest entry.
    EXPECT_EQ(app.Controller().GetHistoryPos(), -1);
}

TEST(ControllerHistory, PersistsAcrossRuns)
{
    ControllerFixture app;
    EXPECT_FALSE(std::filesystem::exists(app.File("CommandHistory.txt")));
    app.Run("first()");
    app.Run("second \xC3\xA4()");
    app.Restart();
    // The file is stored newest first, one command to a line, with the UTF-8 bytes unchanged.
    EXPECT_EQ(ReadFile(app.File("CommandHistory.txt")), "second \xC3\xA4()\nfirst()\n");
    EXPECT_EQ(app.Controller().GetHistory().lines, (Lines{"second \xC3\xA4()", "first()"}));
}

// Only what the history holds is read: the first 25 lines, each a command
// line of at most 64 KiB (a longer line is left out).
TEST(ControllerHistory, ReadsOnlyWhatTheHistoryHolds)
{
    TempDir dir;
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += "line" + std::to_string(i) + "\r\n";
        if (i == 3)
            text += std::string(TCtrlMain::kMaxCommandLength + 1, 'x') + "\n";
    }
    WriteFile(dir.File("CommandHistory.txt"), text);
    ScopedWorkingDir cwd(dir.Path());
    MainWindow window;
    {
        TCtrlMain controller(&window);
        const Lines& lines = controller.GetHistory().lines;
        ASSERT_EQ(lines.size(), 25u);
        EXPECT_EQ(lines[3], "line3");
        EXPECT_EQ(lines[4], "line4");
        EXPECT_EQ(lines[24], "line24");
        controller.ExecuteCommand("x()");
        EXPECT_EQ(controller.GetHistory().lines.size(), 25u);
        EXPECT_EQ(controller.GetHistory().lines[1], "line0");
    }
    // A line of exactly the bound is a command like any other.
    const std::string longest(TCtrlMain::kMaxCommandLength, 'y');
    WriteFile(dir.File("CommandHistory.txt"), longest + "\r\nz\n");
    TCtrlMain controller(&window);
    EXPECT_EQ(controller.GetHistory().lines, (Lines{longest, "z"}));
}

// A huge history file (sparse, 30 GB) neither ends the program nor keeps
// it long; nor does one that holds commands first and then a huge line.
TEST(ControllerHistory, HugeFileIsReadQuickly)
{
    TempDir dir;
    ScopedWorkingDir cwd(dir.Path());
    const std::string path = dir.File("CommandHistory.txt");
    struct Case {
        std::string head;
        Lines lines;
    };
    const std::string run(3u << 20, 'r');  // 3 MiB without a line end
    const Case cases[] = {
        {"", {}},
        {"a()\nb()\n", {"a()", "b()"}},
        {"a()\n" + run, {"a()"}},
    };
    MainWindow window;
    for (const Case& c : cases) {
        WriteFile(path, c.head);
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(30) << 30), 0);
        close(fd);
        const auto start = std::chrono::steady_clock::now();
        {
            TCtrlMain controller(&window);
            EXPECT_EQ(controller.GetHistory().lines, c.lines);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

// A FIFO in place of the history is neither waited on at start-up nor at
// exit: the history starts empty, and the FIFO stays with a message.
TEST(ControllerHistory, FifoIsNeitherReadNorWritten)
{
    TempDir dir;
    ScopedWorkingDir cwd(dir.Path());
    ASSERT_EQ(mkfifo("CommandHistory.txt", 0644), 0);
    MainWindow window;
    {
        TCtrlMain controller(&window);
        EXPECT_TRUE(controller.GetHistory().lines.empty());
        controller.ExecuteCommand("reset()");
        testing::internal::CaptureStderr();
    }
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("the command history could not be written to \"CommandHistory.txt\""),
              std::string::npos)
        << stderrText;
    EXPECT_TRUE(std::filesystem::is_fifo(dir.File("CommandHistory.txt")));
}

TEST(ControllerText, Utf8TravelsBothWays)
{
    ControllerFixture app;
    // The name has two-byte characters and the argument a three-byte one, the euro sign, which a
    // Latin-1 conversion on the way to or from the window would lose.
    EXPECT_EQ(app.Type("f\xC3\xBC\xC3\x9F(\"\xE2\x82\xAC\")"),
              (Lines{"> f\xC3\xBC\xC3\x9F(\"\xE2\x82\xAC\")",
                     "Function 'f\xC3\xBC\xC3\x9F' not found"}));
}

}  // namespace

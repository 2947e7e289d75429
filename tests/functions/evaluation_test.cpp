#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QSize>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "functions/function_evaluate_index.h"
#include "imaging/image.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/var.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "tests/support/dialog_closer.h"
#include "variables/var_database.h"
#include "variables/var_database_index.h"
#include "variables/var_image.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The shell's status is zero only if gnuplot was found and ran its version query without error, so
// a missing program and a broken one both count as not available. The redirection keeps the probe
// silent in the test log.
bool GnuplotAvailable()
{
    return std::system("gnuplot --version > /dev/null 2>&1") == 0;
}

// The program in a temporary working directory with a database "db" of four
// small pictures, p1.jpg ... p4.jpg in scan order, each of its own colour.
// Every plot dialog that a command opens is closed at once; its size is
// kept.
class Evaluation : public ::testing::Test {
protected:
    Evaluation()
        : photos(app.File("photos")),
          dialogs([this](QWidget* dialog) { dialogSizes.push_back(dialog->size()); })
    {
        // The directory has to exist before the pictures are saved, and the pictures before
        // LoadDatabase, which expects the scan to find four images.
        fs::create_directory(photos);
        const unsigned char colours[4][3] = {
            {220, 30, 20}, {20, 200, 40}, {30, 40, 210}, {200, 200, 30}};
        for (int i = 0; i < 4; ++i) {
            TImageColor picture;
            FillSolid(picture, 8, 8, colours[i][0], colours[i][1], colours[i][2]);
            // A constructor cannot use the ASSERT macros because they return from the function, so
            // a failed save is only recorded here and the set-up goes on.
            EXPECT_TRUE(SaveColorImage(picture, Photo(i + 1)));
        }
        LoadDatabase();
    }

    std::string Photo(int number) const
    {
        return photos + "/p" + std::to_string(number) + ".jpg";
    }

    Lines Run(const std::string& command) { return app.Messages(command); }

    // Assigns "db" anew, which also drops the tags given so far. The fatal assertion leaves only
    // this method, not the test that called it.
    void LoadDatabase()
    {
        ASSERT_EQ(Run("db = loaddatabase(\"" + photos + "\")"),
                  (Lines{"Scanning..", "Database contains 4 images"}));
    }

    TVarDatabase& Database() const
    {
        // The variable is looked up at each call instead of being kept, because LoadDatabase
        // assigns "db" again in the middle of tests and a stored pointer would outlive that.
        auto* database =
            dynamic_cast<TVarDatabase*>(app.Controller().GetVariables().FindVariable("db"));
        EXPECT_NE(database, nullptr);
        return *database;
    }

    // The ground-truth tags of every image of "db", in scan order.
    std::vector<Lines> Tags() const
    {
        std::vector<Lines> tags;
        for (const auto& image : Database().GetImages())
            tags.push_back(image->GetGroundTruthTags()->lines);
        return tags;
    }

    // A ranking made by hand: the images at these positions, best first.
    void AddIndex(const std::string& name, const std::string& database,
                  const std::vector<uint32_t>& positions)
    {
        auto index = std::make_unique<TVarDatabaseIndex>();
        index->SetName(name);
        index->SetDatabaseName(database);
        // The rank doubles as the value stored with the entry, so values rise from the best image
        // to the worst. Positions {1, 3, 0, 2} become the entries (1, 0.0), (3, 1.0), (0, 2.0),
        // (2, 3.0). Positions are 0-based, whereas the numbers in ground-truth files are 1-based.
        for (size_t rank = 0; rank < positions.size(); ++rank)
            index->AddEntry(positions[rank], double(rank));
        // The variable list takes ownership; from here on commands reach the index by its name.
        app.Controller().GetVariables().AddVariable(std::move(index));
    }

    // Writes a ground-truth file into the working directory and loads it.
    void LoadTags(const std::string& file, const std::string& content)
    {
        WriteFile(app.File(file), content);
        // A successful load prints nothing, so the empty list is the check for success. The tag
        // comes from the file's name, which means that the name chosen by the caller decides the
        // tag.
        EXPECT_EQ(Run("loadphotrovetags(db, \"" + file + "\")"), Lines{});
    }

    // Runs an evaluation that succeeds: it prints the figure, and the text
    // file holds these rows.
    Lines ExpectEvaluation(const std::string& command, const std::string& figure,
                           const std::string& rows)
    {
        const Lines lines = Run(command);
        // The figure is searched for among the lines, not compared with the whole output, because
        // other messages may stand beside it: the one for a tag that no image has, or the one for
        // a gnuplot that could not be started. This lets the evaluation tests pass on machines
        // without gnuplot. Callers that care about the other lines get them returned.
        EXPECT_NE(std::find(lines.begin(), lines.end(), figure), lines.end()) << command;
        EXPECT_EQ(ReadFile(app.File("recallprecision.txt")), rows) << command;
        return lines;
    }

    // The order of these members matters. The constructor fills photos from app, and the callback
    // in dialogs appends to dialogSizes, so app and dialogSizes must be built before their users.
    // Destruction runs in reverse, so dialogs goes first, while the list it writes to still
    // exists.
    ControllerFixture app;
    std::string photos;
    std::vector<QSize> dialogSizes;
    DialogCloser dialogs;
};

TEST_F(Evaluation, GroundTruthLinesTagTheImagesTheyNumber)
{
    struct Case {
        const char* what;
        std::string content;
        std::vector<Lines> tags;
    };
    const Lines none;
    const Lines tree = {"tree"};
    // Each case pairs a file's content with the tags expected at positions 0 to 3. In the first,
    // "3\n1\n3\n" tags position 2 twice and position 0 once. The twenty-digit numbers do not fit
    // into 64 bits; they must be ignored like 0 and 5 and not wrap round or be clamped to a valid
    // image number.
    const std::vector<Case> cases = {
        {"1-based, a number twice tags twice", "3\n1\n3\n", {tree, none, {"tree", "tree"}, none}},
        {"first and last image", "1\n4\n", {tree, none, none, tree}},
        {"out of range and no numbers",
         "0\n-1\n5\nabc\n\n99999999999999999999\n-99999999999999999999\n",
         {none, none, none, none}},
        {"leading blanks, sign and trailing text", " 2\n\t+3\n4 sky\n",
         {none, tree, tree, tree}},
        {"CR LF line ends; a last line without line end is not read", "2\r\n3\r\n4",
         {none, tree, tree, none}},
        {"an empty file", "", {none, none, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reload the tags of the previous case would still be there and add to this
        // one.
        LoadDatabase();
        LoadTags("tree.txt", c.content);
        EXPECT_EQ(Tags(), c.tags);
    }

    // Tags add up: another file, and the same file again.
    LoadDatabase();
    LoadTags("tree.txt", "2\n");
    LoadTags("sky.txt", "2\n3\n");
    LoadTags("tree.txt", "2\n");
    EXPECT_EQ(Tags(), (std::vector<Lines>{none, {"tree", "sky", "tree"}, {"sky"}, none}));

    // A database loaded again starts without tags.
    LoadDatabase();
    EXPECT_EQ(Tags(), (std::vector<Lines>{none, none, none, none}));
}

TEST_F(Evaluation, TagComesFromTheFileNameInLowerCase)
{
    // The path is used as typed (its directory has capitals), the tag is
    // the name up to its first point, lower-cased.
    fs::create_directories(app.File("GT/a.b"));
    struct Case {
        std::string path;
        std::string tag;
    };
    const std::vector<Case> cases = {
        {"GT/Sky.r1.txt", "sky"},
        {"GT/a.b/Tree", "tree"},
        {app.File("GT/BIRD.txt"), "bird"},
    };
    for (const Case& c : cases) {
        LoadDatabase();
        // The test writes through a full path while the command gets the path as typed. The last
        // case is already absolute, so app.File must not be applied to it a second time.
        WriteFile(c.path[0] == '/' ? c.path : app.File(c.path), "1\n");
        EXPECT_EQ(Run("loadphotrovetags(db, \"" + c.path + "\")"), Lines{}) << c.path;
        EXPECT_EQ(Tags()[0], Lines{c.tag}) << c.path;
    }
    // The lower-case spelling of a path with capitals names another file.
    EXPECT_EQ(Run("loadphotrovetags(db, \"gt/sky.r1.txt\")"),
              (Lines{"File not found", "Function failed"}));
}

TEST_F(Evaluation, WorkedExampleWritesExactFilesAndFigure)
{
    // Relevant images (positions 1 and 0) at ranks 1 and 3 of four.
    LoadTags("Tree.txt", "2\n1\n");
    // The four rows follow the ranks, recall first and precision second. Rank 1 finds one of two
    // relevant images: 1/2 and 1/1. Rank 2 finds none: 1/2 and 1/2. Rank 3 finds the second: 2/2
    // and 2/3. Rank 4 leaves 2/2 and 2/4. The figure adds the precisions at the ranks that found
    // something, 1 + 2/3, and divides by the four ranks, which gives 0.41666667.
    AddIndex("r", "db", {1, 3, 0, 2});
    // The tag typed in capitals is looked up in lower case, like the one
    // the file name gave.
    ExpectEvaluation("evaluateindex(r, \"Tree\")", "MAP: 0.41666667",
                     "0.50000000 1.00000000\r\n"
                     "0.50000000 0.50000000\r\n"
                     "1.00000000 0.66666667\r\n"
                     "1.00000000 0.50000000\r\n");
    // The title holds the lower-cased tag although the command was given "Tree". The script names
    // its data and its picture without a directory, so gnuplot has to run in the working
    // directory.
    EXPECT_EQ(ReadFile(app.File("recallprecision.plt")),
              "set title \"Recall/precision\"\r\n"
              "set xlabel \"Recall\"\r\n"
              "set ylabel \"Precision\"\r\n"
              "file = \"recallprecision.txt\"\r\n"
              "set terminal png size 1024,768\r\n"
              "set output \"recallprecision.png\"\r\n"
              "plot file using 1:2 title \"tree\" with lines\r\n");

    // A tag given twice to an image counts once; the best ranking gives
    // recall 1 at the last rank and the sum of precisions 2 over 4 ranks.
    LoadTags("tree.txt", "2\n1\n");
    AddIndex("best", "db", {0, 1, 2, 3});
    ExpectEvaluation("evaluateindex(best, \"tree\")", "MAP: 0.50000000",
                     "0.50000000 1.00000000\r\n"
                     "1.00000000 1.00000000\r\n"
                     "1.00000000 0.66666667\r\n"
                     "1.00000000 0.50000000\r\n");
}

// With no relevant image, recall would be 0 divided by 0. The expected rows and the figure are
// plain zeros, and the evaluation still counts as successful, with a message ahead of the figure.
TEST_F(Evaluation, TagThatNoImageCarriesGivesZerosNotNaN)
{
    LoadTags("tree.txt", "1\n");
    AddIndex("r", "db", {0, 1, 2, 3});
    const Lines lines = ExpectEvaluation("evaluateindex(r, \"sky\")", "MAP: 0.00000000",
                                         "0.00000000 0.00000000\r\n"
                                         "0.00000000 0.00000000\r\n"
                                         "0.00000000 0.00000000\r\n"
                                         "0.00000000 0.00000000\r\n");
    // Calling front on an empty list is undefined, so the test has to stop here if nothing was
    // printed.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "No image of the database has the tag 'sky'");
    EXPECT_NE(ReadFile(app.File("recallprecision.plt")).find("title \"sky\""), std::string::npos);
}

TEST(PlotTitle, OrdinaryTagsStandInDoubleQuotesAsTheyAre)
{
    for (const std::string tag : {"tree", "blue sky", "a_b-c2", "", "b\xc3\xa4ume", "c:/gt/sky",
                                  "o'brien"})
        EXPECT_EQ(TFunctionEvaluateIndex::PlotTitle(tag), '"' + tag + '"') << tag;
}

TEST(PlotTitle, OtherTagsAreSingleQuotedWithControlBytesEscaped)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"`touch x`", "'`touch x`'"},
        {"a\"b\\c", "'a\"b\\c'"},
        {"@m", "'@m'"},
        {"it's `x`", "'it''s `x`'"},
        {"a\nb", "'a'.\"\\012\".'b'"},
        {"\r\n@", "\"\\015\\012\".'@'"},
        {"tab\t", "'tab'.\"\\011\""},
    };
    for (const auto& [tag, title] : cases)
        EXPECT_EQ(TFunctionEvaluateIndex::PlotTitle(tag), title) << tag;
}

// Whatever a tag holds, gnuplot reads the title back as exactly the tag and
// runs nothing: no file appears beside the script but the one it prints to.
TEST(PlotTitle, GnuplotReadsEveryTagAsPlainText)
{
    if (!GnuplotAvailable())
        GTEST_SKIP() << "gnuplot is not installed";
    std::string longTag;
    while (longTag.size() < 60000)
        longTag += "`touch long` @m \\\" ' ";
    const std::vector<std::string> tags = {
        "`touch backquote`",
        "a\"`touch double`\"b",
        "\\`touch escaped`\\",
        "x'`touch single`'y",
        "@m",
        "@m`touch macro`",
        "it''s",
        "ends in a backslash\\",
        "line\nsystem \"touch newline\"\n",
        "cr\rsystem \"touch cr\"",
        "tab\tdel\x7f",
        "b\xc3\xa4ume `touch umlaut`",
        longTag,
    };
    for (const std::string& tag : tags) {
        SCOPED_TRACE(tag.substr(0, 60));
        TempDir dir;
        // A macro gnuplot would expand where it stands outside a string.
        WriteFile(dir.File("title.plt"), "m = \"system('touch by_macro')\"\r\n"
                                         "set print 'title.txt'\r\n"
                                         "print " +
                                             TFunctionEvaluateIndex::PlotTitle(tag) + "\r\n");
        const std::string command =
            "cd '" + dir.Path().string() + "' && gnuplot title.plt > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(ReadFile(dir.File("title.txt")), tag + "\n");
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (Lines{"title.plt", "title.txt"}));
    }
}

// The whole road: a ground-truth file named with backquotes gives the tag,
// and the plot of that tag is drawn without running anything.
TEST_F(Evaluation, TagWithBackquotesIsDrawnAndRunsNothing)
{
    if (!GnuplotAvailable())
        GTEST_SKIP() << "gnuplot is not installed";
    const std::string tag = "`touch made` it's @m";
    LoadTags(tag + ".txt", "2\n1\n");
    EXPECT_EQ(Tags(), (std::vector<Lines>{{tag}, {tag}, {}, {}}));
    AddIndex("r", "db", {1, 3, 0, 2});
    EXPECT_EQ(Run("evaluateindex(r, \"" + tag + "\")"), Lines{"MAP: 0.41666667"});
    const std::string script = ReadFile(app.File("recallprecision.plt"));
    EXPECT_EQ(script.substr(script.rfind("plot ")),
              "plot file using 1:2 title '" + std::string("`touch made` it''s @m") +
                  "' with lines\r\n");
    EXPECT_FALSE(fs::exists(app.File("made")));
    EXPECT_TRUE(fs::is_regular_file(app.File("recallprecision.png")));
    EXPECT_EQ(dialogSizes.size(), 1u);
}

TEST_F(Evaluation, SearchResultOfTheMainRoadIsEvaluated)
{
    // The query is picture 3 itself, so position 2 must come first in the ranking. Both the query
    // and the database need their "hsv" feature before the search can compare them.
    Run("q = loadimage(\"" + Photo(3) + "\")");
    Run("updatefeature(q, \"hsv\")");
    Run("updatefeature(db, \"hsv\")");
    Run("r = searchimage(db, q)");
    // The tags are loaded after the search and still count, so the evaluation works with the tags
    // the database has at that moment. The one relevant image is at rank 1: recall is 1
    // throughout, precision falls as 1/1, 1/2, 1/3, 1/4, and the figure is 1 over 4 ranks.
    LoadTags("blue.txt", "3\n");
    ExpectEvaluation("evaluateindex(r, \"blue\")", "MAP: 0.25000000",
                     "1.00000000 1.00000000\r\n"
                     "1.00000000 0.50000000\r\n"
                     "1.00000000 0.33333333\r\n"
                     "1.00000000 0.25000000\r\n");
}

TEST_F(Evaluation, GnuplotDrawsThePlotThatIsShown)
{
    if (!GnuplotAvailable())
        GTEST_SKIP() << "gnuplot is not installed";
    LoadTags("tree.txt", "2\n1\n");
    AddIndex("r", "db", {1, 3, 0, 2});
    // Compares the whole output, so an extra line about gnuplot fails the test here, before the
    // picture is examined.
    EXPECT_EQ(Run("evaluateindex(r, \"tree\")"), Lines{"MAP: 0.41666667"});
    TImageColor plot;
    ASSERT_TRUE(plot.LoadFromFile(app.File("recallprecision.png")));
    EXPECT_EQ(plot.GetWidth(), 1024);
    EXPECT_EQ(plot.GetHeight(), 768);
    // The dialog sizes itself around the plot.
    EXPECT_EQ(dialogSizes, (std::vector<QSize>{QSize(1044, 818)}));
}

// Runs the commands with a search path on which no gnuplot is found.
class ScopedEmptyPath {
public:
    explicit ScopedEmptyPath(const std::string& dir)
    {
        // The pointer from getenv may become invalid once setenv changes the variable, so the
        // value is copied into saved before PATH is replaced.
        const char* path = std::getenv("PATH");
        saved = path ? path : "";
        setenv("PATH", dir.c_str(), 1);
    }
    ~ScopedEmptyPath() { setenv("PATH", saved.c_str(), 1); }
    // A copy would put PATH back a second time when it is destroyed, possibly in the middle of
    // another scope, so copying is ruled out.
    ScopedEmptyPath(const ScopedEmptyPath&) = delete;
    ScopedEmptyPath& operator=(const ScopedEmptyPath&) = delete;

private:
    std::string saved;
};

TEST_F(Evaluation, MissingGnuplotIsReportedAndNoStalePlotShown)
{
    // Tags position 1, which the ranking below puts first: precision 1 at rank 1, divided by 4
    // ranks, is the 0.25 expected further down.
    LoadTags("tree.txt", "2\n");
    AddIndex("r", "db", {1, 3, 0, 2});
    // A plot of an earlier run is not shown as this run's.
    TImageColor old;
    FillSolid(old, 16, 16, 0, 0, 0);
    ASSERT_TRUE(SaveColorImage(old, app.File("recallprecision.png")));
    fs::create_directory(app.File("nowhere"));
    Lines lines;
    {
        // The replaced PATH lasts just for this one command; the checks after the block run with
        // the usual one again.
        ScopedEmptyPath path(app.File("nowhere"));
        lines = Run("evaluateindex(r, \"tree\")");
    }
    // The evaluation itself succeeded: the figure and the files are there.
    EXPECT_EQ(lines, (Lines{"MAP: 0.25000000",
                            "gnuplot could not be started - the plot was not drawn"}));
    // Each row is 23 bytes: two numbers of 10 characters, the blank between them, and CR LF. Four
    // ranks make 92 bytes.
    EXPECT_EQ(ReadFile(app.File("recallprecision.txt")).size(), 4 * 23u);
    EXPECT_FALSE(fs::exists(app.File("recallprecision.png")));
    EXPECT_TRUE(dialogSizes.empty());
}

TEST_F(Evaluation, EveryFailureHasItsMessage)
{
    Run("img = loadimage(\"" + Photo(1) + "\")");
    fs::create_directory(app.File("dir.txt"));
    ASSERT_EQ(mkfifo(app.File("fifo.txt").c_str(), 0644), 0);
    WriteFile(app.File("tree.txt"), "1\n");
    AddIndex("full", "db", {0, 1, 2, 3});
    AddIndex("empty", "db", {});
    AddIndex("short", "db", {0, 1, 2});
    AddIndex("long", "db", {0, 1, 2, 3, 3});
    AddIndex("beyond", "db", {0, 1, 2, 4});
    AddIndex("orphan", "gone", {0, 1, 2, 3});
    AddIndex("wrongdb", "img", {0, 1, 2, 3});

    const std::string notIndex = "First parameter is not of type 'databaseindex'";
    const std::string mismatch = "Database index does not match database 'db'";
    struct Case {
        std::string command;
        Lines messages;
    };
    const std::vector<Case> cases = {
        {"loadphotrovetags(db)", {"Function needs 2 parameters"}},
        {"loadphotrovetags(db, \"tree.txt\", 1)", {"Function needs 2 parameters"}},
        {"loadphotrovetags(nothing, tree)",
         {"Parameter 1 (nothing) is an unknown variable",
          "Parameter 2 (tree) is not of type 'string', use syntax \"...\""}},
        {"loadphotrovetags(img, \"tree.txt\")",
         {"First parameter is not of type 'database'", "Function failed"}},
        {"loadphotrovetags(full, \"tree.txt\")",
         {"First parameter is not of type 'database'", "Function failed"}},
        {"loadphotrovetags(db, \"missing.txt\")", {"File not found", "Function failed"}},
        {"loadphotrovetags(db, \"dir.txt\")", {"File not found", "Function failed"}},
        {"loadphotrovetags(db, \"fifo.txt\")", {"File not found", "Function failed"}},
        {"x = loadphotrovetags(db, \"tree.txt\")",
         {"Function does not return a value - function not executed"}},
        {"evaluateindex(full)", {"Function needs 2 parameters"}},
        {"evaluateindex(full, tree)",
         {"Parameter 2 (tree) is not of type 'string', use syntax \"...\""}},
        {"evaluateindex(db, \"tree\")", {notIndex, "Function failed"}},
        {"evaluateindex(empty, \"tree\")",
         {"Database index contains no entries", "Function failed"}},
        {"evaluateindex(orphan, \"tree\")",
         {"Database 'gone' of the index not found", "Function failed"}},
        {"evaluateindex(wrongdb, \"tree\")",
         {"Database 'img' of the index not found", "Function failed"}},
        {"evaluateindex(short, \"tree\")", {mismatch, "Function failed"}},
        {"evaluateindex(long, \"tree\")", {mismatch, "Function failed"}},
        {"evaluateindex(beyond, \"tree\")", {mismatch, "Function failed"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.command), c.messages) << c.command;
    EXPECT_EQ(Tags(), (std::vector<Lines>{{}, {}, {}, {}}));
    EXPECT_FALSE(fs::exists(app.File("recallprecision.txt")));

    // Files that cannot be written: nothing is reported as done.
    fs::create_directory(app.File("recallprecision.txt"));
    EXPECT_EQ(Run("evaluateindex(full, \"tree\")"),
              (Lines{"File 'recallprecision.txt' could not be written", "Function failed"}));
    fs::remove(app.File("recallprecision.txt"));
    // A FIFO in its place is not waited on, and stays.
    ASSERT_EQ(mkfifo(app.File("recallprecision.txt").c_str(), 0644), 0);
    EXPECT_EQ(Run("evaluateindex(full, \"tree\")"),
              (Lines{"File 'recallprecision.txt' could not be written", "Function failed"}));
    EXPECT_TRUE(fs::is_fifo(app.File("recallprecision.txt")));
    fs::remove(app.File("recallprecision.txt"));
    fs::create_directory(app.File("recallprecision.plt"));
    EXPECT_EQ(Run("evaluateindex(full, \"tree\")"),
              (Lines{"No image of the database has the tag 'tree'", "MAP: 0.00000000",
                     "File 'recallprecision.plt' could not be written", "Function failed"}));
    EXPECT_TRUE(dialogSizes.empty());
}

TEST_F(Evaluation, HelpTextsAndRegistrationOrder)
{
    EXPECT_EQ(Run("help loadphotrovetags"),
              (Lines{"Name:        LoadPhotroveTags",
                     "Description: Reads ground truth data for a 'database' that contains "
                     "PHOTROVE images",
                     "Syntax:      LoadPhotroveTags(db, \"C:\\PHOTROVE\\tree.txt\")",
                     "Returns:     nothing", "Parameters:  1 - 'database'",
                     "             2 - string"}));
    EXPECT_EQ(Run("help evaluateindex"),
              (Lines{"Name:        EvaluateIndex",
                     "Description: Evaluates ground truth data for a given tag in a "
                     "'databaseindex'",
                     "Syntax:      EvaluateIndex(db, \"tree\")", "Returns:     nothing",
                     "Parameters:  1 - 'databaseindex'", "             2 - string"}));
    Lines names;
    for (const std::string& line : Run("help"))
        if (line.compare(0, 2, "- ") == 0)
            names.push_back(line.substr(2));
    // Gives the place of a command in the help listing, or the size of the list if the name is
    // missing.
    auto at = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    // Needed before the comparisons below: a missing "evaluateindex" would get the list's size as
    // its place, which would pass as the successor of "executescript" if that were the last name.
    ASSERT_LT(at("evaluateindex"), std::ptrdiff_t(names.size()));
    EXPECT_EQ(at("loadphotrovetags"), at("segmentimage") + 1);
    EXPECT_EQ(at("evaluateindex"), at("executescript") + 1);
}

} // namespace

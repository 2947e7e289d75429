#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "imaging/segment.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/var.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "tests/support/dialog_closer.h"
#include "ui/display_pictures.h"
#include "ui/function_display_image.h"
#include "ui/function_display_index.h"
#include "ui/function_display_index_map.h"
#include "ui/image_display.h"
#include "ui/index_display.h"
#include "ui_image_display.h"
#include "variables/var_database.h"
#include "variables/var_database_index.h"
#include "variables/var_image.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Slack per channel for JPEG loss. Neighbouring photo colours differ by 14 in red and green, more
// than twice this value, so no pixel can match two photos at once.
constexpr int kTolerance = 6;

struct Rgb {
    int r, g, b;
};

// The colour of database picture i: the red channel tells them apart.
Rgb PhotoColour(int i)
{
    // Fits a byte for i from 0 to 17: photo 16 gives 234, 16, 90. At 18 red would be 262 and green
    // -12, and the casts in WriteSolid would wrap both.
    return {10 + 14 * i, 240 - 14 * i, 90};
}
// Blue is 255 here and 90 in the photos, so the query cannot be taken for a database picture.
constexpr Rgb kQueryColour{0, 0, 255};

bool Near(const QColor& c, const Rgb& e)
{
    return std::abs(c.red() - e.r) <= kTolerance && std::abs(c.green() - e.g) <= kTolerance &&
           std::abs(c.blue() - e.b) <= kTolerance;
}

std::string Describe(const QColor& c)
{
    return "(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " +
           std::to_string(c.blue()) + ")";
}

// Compares whole lines, not parts of them, so an expected message has to be given in full, file
// name included.
bool Contains(const Lines& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// ASSERT_TRUE returns from this helper alone, and needs it to return void; the calling test runs
// on after a failed write. Quality 100 keeps the decoded colour within kTolerance.
void WriteSolid(const std::string& path, int width, int height, const Rgb& c)
{
    TImageColor picture;
    FillSolid(picture, width, height, static_cast<unsigned char>(c.r),
              static_cast<unsigned char>(c.g), static_cast<unsigned char>(c.b));
    ASSERT_TRUE(SaveColorImage(picture, path, 100)) << path;
}

// The program in a temporary working directory. Photos are written to
// "photos/cNN.jpg", so that the scan keeps them in number order.
class Displays : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so the directory is made again every time
    // and no photo carries over.
    Displays() { fs::create_directory(app.File("photos")); }

    static std::string Photo(int i)
    {
        // The leading zero makes text order equal number order: without it c10 would sort before
        // c2. Two digits are enough up to photo 99.
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        return "photos/c" + number + ".jpg";
    }

    // count solid photos (64 x 48 unless sizes are given), the query
    // picture "query.jpg" and the database variable "db".
    void MakeDatabase(int count, const std::vector<QSize>& sizes = {})
    {
        for (int i = 0; i < count; ++i) {
            // sizes may be shorter than count; photos past its end get the default size.
            const QSize size = i < int(sizes.size()) ? sizes[size_t(i)] : QSize(64, 48);
            WriteSolid(app.File(Photo(i)), size.width(), size.height(), PhotoColour(i));
        }
        // The query lies beside "photos", not in it, so the database holds exactly count images
        // and a position in it equals the photo number.
        WriteSolid(app.File("query.jpg"), 64, 48, kQueryColour);
        app.Run("db=loaddatabase(\"photos\")");
    }

    // An index variable as "searchimage" makes it, with the given ranking.
    void AddIndex(const std::string& name, const std::string& database,
                  const std::vector<uint32_t>& positions, const std::string& query = "query.jpg")
    {
        // Neither the positions nor the database name are checked here. The failure tests depend
        // on that to build indexes that point past the database or at a variable that is no
        // database.
        auto index = std::make_unique<TVarDatabaseIndex>();
        index->SetName(name);
        index->SetDatabaseName(database);
        index->SetQueryFilename(query);
        // Entries go in by rank, the first being the best, and their second value rises with them:
        // 0, 1, 2 and so on.
        for (size_t i = 0; i < positions.size(); ++i)
            index->AddEntry(positions[i], double(i));
        app.Controller().GetVariables().AddVariable(std::move(index));
    }

    TVarImage* Image(const std::string& name) const
    {
        // A variable of another type gives null, so callers check the result before they use it.
        return dynamic_cast<TVarImage*>(app.Controller().GetVariables().FindVariable(name));
    }

    // Runs a command that opens a dialog and keeps what the dialog showed.
    struct Shown {
        // Stays 0 when the command fails before it opens a dialog. pictures is empty then, so a
        // test must check this count before it indexes into them.
        int dialogs = 0;
        QSize dialogSize;
        std::vector<QImage> pictures;  // one per place, or the one picture
        Lines lines;
    };
    Shown RunShowing(const std::string& command)
    {
        Shown shown;
        // The closer must exist before the command runs, because its callback is the one chance to
        // look at the dialog. Size and pixels are copied there, so they stay usable once the
        // dialog is gone.
        DialogCloser closer([&](QWidget* dialog) {
            shown.dialogSize = dialog->size();
            if (auto* grid = dynamic_cast<TIndexDisplay*>(dialog)) {
                // Empty places are copied too, as null images. That keeps the index in pictures
                // equal to the place number and the size at 16 even for a short ranking.
                for (int i = 0; i < TIndexDisplay::kPlaces; ++i)
                    shown.pictures.push_back(grid->Place(i)->pixmap().toImage());
            } else if (auto* single = dynamic_cast<TImageDisplay*>(dialog)) {
                // displayimage and displayindexmap share this dialog class, so both yield a single
                // picture, which for the map is the whole canvas.
                shown.pictures.push_back(single->Form()->laImage->pixmap().toImage());
            }
        });
        shown.lines = app.Run(command);
        shown.dialogs = closer.Seen();
        return shown;
    }

    // Owns the interpreter and the temporary directory of one test; variables made by a command
    // last until the test ends or calls Restart.
    ControllerFixture app;
};

// ---------------------------------------------------------------------------
// Help and registration

TEST_F(Displays, HelpTextsAndRegistrationOrder)
{
    struct Case {
        std::string command;
        Lines help;
    };
    const std::vector<Case> cases = {
        {"displayimage",
         {"Name:        DisplayImage", "Description: Displays a variable of type 'image'",
          "Syntax:      displayimage(a)", "Returns:     nothing", "Parameters:  1 - 'image'"}},
        {"displayindex",
         {"Name:        DisplayIndex",
          "Description: Displays the top results of a 'databaseindex' as a 4x4 grid",
          "Syntax:      displayindex(a)", "Returns:     nothing", "Parameters:  1 - 'databaseindex'",
          "Parameters:  2 - bool (ShowQueryImage)"}},
        {"displayindexmap",
         {"Name:        DisplayIndexMap",
          "Description: Displays the top results of a 'databaseindex' as a 2D map",
          "Syntax:      displayindexmap(dbindex)", "Returns:     nothing",
          "Parameters:  1 - 'databaseindex'", "Parameters:  2 - bool (ShowQueryImage)"}},
    };
    for (const Case& c : cases) {
        Lines lines = app.Run("help " + c.command);
        ASSERT_FALSE(lines.empty());
        lines.erase(lines.begin());  // the echo
        EXPECT_EQ(lines, c.help) << c.command;
    }

    Lines listing = app.Run("help");
    auto at = [&](const std::string& name) {
        return std::find(listing.begin(), listing.end(), "- " + name) - listing.begin();
    };
    // The listing keeps the order of registration, so these offsets pin it: displayimage directly
    // after loaddatabase, then displayindex and displayindexmap as the first and second after
    // savefeature. Registering another command in between breaks them.
    EXPECT_EQ(at("displayimage"), at("loaddatabase") + 1);
    EXPECT_EQ(at("displayindex"), at("savefeature") + 1);
    EXPECT_EQ(at("displayindexmap"), at("savefeature") + 2);
}

// ---------------------------------------------------------------------------
// displayimage

TEST_F(Displays, DisplayImageOutlinesSegmentsGreyAndTaggedGreen)
{
    // On black, the colour of an outline pixel depends on the outline alone, so its transparency
    // can be read off directly.
    WriteSolid(app.File("black.jpg"), 640, 480, {0, 0, 0});
    app.Run("a=loadimage(\"black.jpg\")");
    TVarImage* image = Image("a");
    ASSERT_NE(image, nullptr);
    auto add = [&](int x, int y, int w, int h, const std::string& tag) {
        // The segment is handed to the image's list as a raw pointer and is not deleted here.
        auto* segment = new TImageSegmentRect(x, y, w, h);
        segment->SetTag(tag);
        image->GetSegments()->segments.push_back(segment);
    };
    add(0, 0, 80, 60, "");
    add(160, 120, 80, 60, "sky");
    add(600, 440, 80, 60, "");     // reaches past the picture
    // Segments are painted in list order. This pair covers the same rectangle with the untagged
    // one second, so a changed order would leave pure green at 320, 240.
    add(320, 240, 80, 60, "sky");  // green, then grey over it
    add(320, 240, 80, 60, "");

    const Shown shown = RunShowing("displayimage(a)");
    ASSERT_EQ(shown.dialogs, 1);
    EXPECT_EQ(shown.lines, Lines{"> displayimage(a)"});
    // The dialog adds 20 pixels to the width and 50 to the height of the picture: 640 + 20 and 480
    // + 50. The other size checks for this dialog follow the same rule.
    EXPECT_EQ(shown.dialogSize, QSize(660, 530));
    ASSERT_EQ(shown.pictures.size(), 1u);
    const QImage& picture = shown.pictures[0];
    ASSERT_EQ(picture.size(), QSize(640, 480));

    // Half-transparent grey over black is about 64 in every channel (96
    // where the painter lays the clipped corner twice).
    auto isGrey = [](const QColor& c) {
        return c.red() >= 55 && c.red() <= 100 && std::abs(c.red() - c.green()) <= 3 &&
               std::abs(c.red() - c.blue()) <= 3;
    };
    // The channel sum leaves room for slight JPEG noise in what should be pure black.
    auto isBlack = [](const QColor& c) { return c.red() + c.green() + c.blue() <= 12; };
    // Exact, unlike the other checks: the green outline is opaque, so nothing of the decoded
    // picture shows through.
    auto isGreen = [](const QColor& c) { return c == QColor(0, 255, 0); };
    auto isGreyOverGreen = [](const QColor& c) {
        // Half of a grey of 128 over pure green gives red 64 and green 127 + 64 = 191, both well
        // inside these ranges.
        return c.green() > 150 && c.green() < 230 && c.red() > 40 && c.red() < 90;
    };
    struct Probe {
        int x, y;
        // A plain function pointer. The unary plus in the table turns the lambdas into one, which
        // works only as long as they capture nothing.
        bool (*check)(const QColor&);
        const char* what;
    };
    // An outline lies on the first and last pixel of its segment: 80 wide from 0 means columns 0
    // and 79, so column 80 is outside, and the green one ends at 160 + 79 = 239. The segment at
    // 600, 440 would end at 679, 499. Its right and bottom edges fall outside the picture, so the
    // last pixel, 639, 479, stays black while the top and left edges still reach the border.
    const std::vector<Probe> probes = {
        {0, 0, +isGrey, "grey corner"},           {79, 0, +isGrey, "grey right edge"},
        {0, 59, +isGrey, "grey bottom edge"},     {79, 59, +isGrey, "grey far corner"},
        {40, 59, +isGrey, "grey bottom middle"},  {80, 0, +isBlack, "outside the segment"},
        {0, 60, +isBlack, "below the segment"},   {40, 30, +isBlack, "inside the segment"},
        {78, 58, +isBlack, "inside the corner"},  {160, 120, +isGreen, "green corner"},
        {239, 179, +isGreen, "green far corner"}, {200, 120, +isGreen, "green top edge"},
        {200, 150, +isBlack, "inside green"},     {600, 440, +isGrey, "clipped corner"},
        {639, 440, +isGrey, "clipped top edge"},  {600, 479, +isGrey, "clipped left edge"},
        {639, 479, +isBlack, "past the clip"},    {320, 240, +isGreyOverGreen, "overlap"},
        {300, 0, +isBlack, "no whole-image outline"},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(p.check(picture.pixelColor(p.x, p.y)))
            << p.what << " at " << p.x << ", " << p.y << ": " << Describe(picture.pixelColor(p.x, p.y));
}

TEST_F(Displays, DisplayImageWithoutSegmentsShowsThePlainPicture)
{
    // A row of 123 pixels takes 369 bytes, not a multiple of four, so a conversion that mistakes
    // row padding for pixels can show up as wrong colours.
    WriteSolid(app.File("plain.jpg"), 123, 45, {200, 100, 50});
    app.Run("a=loadimage(\"plain.jpg\")");
    const Shown shown = RunShowing("displayimage(a)");
    ASSERT_EQ(shown.dialogs, 1);
    EXPECT_EQ(shown.dialogSize, QSize(143, 95));
    ASSERT_EQ(shown.pictures.size(), 1u);
    ASSERT_EQ(shown.pictures[0].size(), QSize(123, 45));
    for (int y = 0; y < 45; y += 11)
        for (int x = 0; x < 123; x += 13)
            EXPECT_TRUE(Near(shown.pictures[0].pixelColor(x, y), {200, 100, 50}))
                << x << ", " << y << ": " << Describe(shown.pictures[0].pixelColor(x, y));
}

TEST_F(Displays, DisplayImageFailures)
{
    MakeDatabase(1);
    WriteSolid(app.File("gone.jpg"), 32, 32, {1, 2, 3});
    app.Run("g=loadimage(\"gone.jpg\")");
    // Removed after loadimage has made the variable, so the load error appears when displayimage
    // needs the pixels.
    fs::remove(app.File("gone.jpg"));
    struct Case {
        std::string command;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"displayimage()", "Function needs 1 parameter"},
        {"displayimage(a, b)", "Function needs 1 parameter"},
        {"displayimage(nothing)", "Parameter 1 (nothing) is an unknown variable"},
        {"displayimage(db)", "Parameter is not of type 'image'"},
        {"displayimage(g)", "Image could not be loaded: gone.jpg"},
    };
    for (const Case& c : cases) {
        const Shown shown = RunShowing(c.command);
        EXPECT_EQ(shown.dialogs, 0) << c.command;
        EXPECT_TRUE(Contains(shown.lines, c.message)) << c.command;
    }
}

// ---------------------------------------------------------------------------
// displayindex

TEST_F(Displays, DisplayIndexFillsTheGridInRankOrder)
{
    // One photo more than the grid has places, so a full grid must also stop in time: photo 0,
    // ranked last, is not shown in any of the cases.
    MakeDatabase(17);
    // A ranking that is not the database order: 16, 15, ..., 0.
    std::vector<uint32_t> ranking;
    for (int i = 16; i >= 0; --i)
        ranking.push_back(uint32_t(i));
    AddIndex("idx", "db", ranking);

    struct Case {
        std::string command;
        bool query;
    };
    // Leaving the second parameter out means the same as true: the query is shown.
    const Case cases[] = {
        {"displayindex(idx)", true},
        {"displayindex(idx, true)", true},
        {"displayindex(idx, false)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Shown shown = RunShowing(c.command);
        ASSERT_EQ(shown.dialogs, 1);
        EXPECT_EQ(shown.lines, Lines{"> " + c.command});
        EXPECT_EQ(shown.dialogSize, QSize(687, 621));
        ASSERT_EQ(shown.pictures.size(), 16u);
        for (int place = 0; place < 16; ++place) {
            const QImage& picture = shown.pictures[size_t(place)];
            ASSERT_EQ(picture.size(), QSize(160, 120)) << place;
            // With the query in place 0 the results move on by one: place 1 holds rank 0, photo
            // 16, and place 15 holds rank 14, photo 2. Without it, place 15 holds rank 15, photo
            // 1. Rank -1 stands for the query.
            const int rank = c.query ? place - 1 : place;
            const Rgb expected = rank < 0 ? kQueryColour : PhotoColour(int(ranking[size_t(rank)]));
            // Two opposite corners and the centre: the thumbnail has to fill its 160 x 120 pixels
            // right to the edge.
            for (const QPoint p : {QPoint(0, 0), QPoint(80, 60), QPoint(159, 119)})
                EXPECT_TRUE(Near(picture.pixelColor(p), expected))
                    << "place " << place << ": " << Describe(picture.pixelColor(p));
        }
    }
}

TEST_F(Displays, DisplayIndexThumbnailSizesAndShortIndex)
{
    // 640 x 480 -> 160 x 120; 480 x 640 -> 160 x 213 (cut by its place);
    // 20 x 7 -> 160 x 56.
    MakeDatabase(3, {QSize(640, 480), QSize(480, 640), QSize(20, 7)});
    // Photo 1, the upright one, comes first, so the sizes below are in rank order and not in the
    // order of the list above.
    AddIndex("idx", "db", {1, 0, 2});
    const Shown shown = RunShowing("displayindex(idx, false)");
    ASSERT_EQ(shown.dialogs, 1);
    ASSERT_EQ(shown.pictures.size(), 16u);
    EXPECT_EQ(shown.pictures[0].size(), QSize(160, 213));
    EXPECT_EQ(shown.pictures[1].size(), QSize(160, 120));
    EXPECT_EQ(shown.pictures[2].size(), QSize(160, 56));
    // Row 200 lies below the part that the place shows, so this also proves that a thumbnail of
    // moderate height is made whole.
    EXPECT_TRUE(Near(shown.pictures[0].pixelColor(80, 200), PhotoColour(1)));
    // Fewer results than places: the others stay empty panels.
    for (size_t place = 3; place < 16; ++place)
        EXPECT_TRUE(shown.pictures[place].isNull()) << place;
}

TEST_F(Displays, MissingPicturesLeaveEmptyPlacesWithoutCrash)
{
    MakeDatabase(5);
    AddIndex("idx", "db", {0, 1, 2, 3, 4});
    // The files go after the database is loaded, so its entries stay and the loss is noticed when
    // a thumbnail is made.
    fs::remove(app.File(Photo(0)));  // the first file read after the query
    fs::remove(app.File(Photo(3)));
    AddIndex("noquery", "db", {1, 2}, "");

    Shown shown = RunShowing("displayindex(idx)");
    ASSERT_EQ(shown.dialogs, 1);
    // With the query in place 0, photo n belongs in place n + 1. Places 1 and 4 stay empty and
    // photo 4 still lands in place 5: later results do not move up to fill a gap.
    EXPECT_TRUE(Contains(shown.lines, "Image could not be loaded: " + Photo(0)));
    EXPECT_TRUE(Contains(shown.lines, "Image could not be loaded: " + Photo(3)));
    ASSERT_EQ(shown.pictures.size(), 16u);
    EXPECT_TRUE(Near(shown.pictures[0].pixelColor(5, 5), kQueryColour));
    EXPECT_TRUE(shown.pictures[1].isNull());  // not the query's pixels again
    EXPECT_TRUE(Near(shown.pictures[2].pixelColor(5, 5), PhotoColour(1)));
    EXPECT_TRUE(shown.pictures[4].isNull());
    EXPECT_TRUE(Near(shown.pictures[5].pixelColor(5, 5), PhotoColour(4)));

    // The very first file missing: nothing is left over to show.
    shown = RunShowing("displayindex(noquery)");
    ASSERT_EQ(shown.dialogs, 1);
    EXPECT_TRUE(Contains(shown.lines, "Image could not be loaded: "));
    EXPECT_TRUE(shown.pictures[0].isNull());
    EXPECT_TRUE(Near(shown.pictures[1].pixelColor(5, 5), PhotoColour(1)));

    // The map skips them likewise.
    shown = RunShowing("displayindexmap(idx)");
    ASSERT_EQ(shown.dialogs, 1);
    EXPECT_TRUE(Contains(shown.lines, "Image could not be loaded: " + Photo(3)));
    ASSERT_EQ(shown.pictures.size(), 1u);
    // A missing photo leaves the canvas at its full size, and the command still counts as
    // successful.
    EXPECT_EQ(shown.pictures[0].size(), QSize(800, 800));
}

TEST_F(Displays, IndexDisplayFailures)
{
    MakeDatabase(3);
    app.Run("a=loadimage(\"query.jpg\")");
    AddIndex("idx", "db", {0, 1, 2});
    // One fault per index: a database name that no variable has, a name that belongs to an image,
    // a position one past the end (3 in a database of 0 to 2), and no entries.
    AddIndex("gone", "olddb", {0});
    AddIndex("onimage", "a", {0});
    AddIndex("beyond", "db", {0, 3});
    AddIndex("empty", "db", {});
    struct Case {
        std::string parameters;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "Function needs 1 to 2 parameters"},
        {"idx, true, true", "Function needs 1 to 2 parameters"},
        {"nothing", "Parameter 1 (nothing) is an unknown variable"},
        {"idx, maybe", "Parameter 2 (maybe) is not of type 'boolean', use true or false"},
        {"db", "Parameter is not of type 'databaseindex'"},
        {"a, false", "Parameter is not of type 'databaseindex'"},
        {"gone", "Database 'olddb' of the index not found"},
        {"onimage", "Database 'a' of the index not found"},
        {"beyond", "Database index does not match database 'db'"},
        {"empty", "Database index contains no entries"},
        {"empty, false", "Database index contains no entries"},
    };
    // Both commands make the same checks with the same messages, so one table serves them. A
    // failed check must stop the command before a dialog opens.
    for (const char* command : {"displayindex", "displayindexmap"}) {
        for (const Case& c : cases) {
            const std::string line = std::string(command) + "(" + c.parameters + ")";
            const Shown shown = RunShowing(line);
            EXPECT_EQ(shown.dialogs, 0) << line;
            EXPECT_TRUE(Contains(shown.lines, c.message)) << line;
        }
    }
    // Both unknown: every check prints its own message.
    const Lines lines = app.Run("displayindex(nothing, maybe)");
    EXPECT_TRUE(Contains(lines, "Parameter 1 (nothing) is an unknown variable"));
    EXPECT_TRUE(Contains(lines, "Parameter 2 (maybe) is not of type 'boolean', use true or false"));
}

TEST_F(Displays, GridReadsOnlyTheRanksItShows)
{
    // The 17th entry names no image; the grid without the query reads 16.
    MakeDatabase(2);
    // Sixteen valid entries fill ranks 0 to 15. Rank 16 then names position 7 in a database of two
    // pictures.
    std::vector<uint32_t> ranking(16, 1);
    ranking.push_back(7);
    AddIndex("idx", "db", ranking);
    EXPECT_EQ(RunShowing("displayindex(idx, false)").dialogs, 1);
    // The map draws up to 40 results, so it does reach rank 16, and the one bad position makes it
    // refuse the whole display.
    const Shown map = RunShowing("displayindexmap(idx)");
    EXPECT_EQ(map.dialogs, 0);
    EXPECT_TRUE(Contains(map.lines, "Database index does not match database 'db'"));
}

TEST_F(Displays, SearchResultShowsQueryAndBestMatchFirst)
{
    MakeDatabase(4);
    WriteSolid(app.File("photos/c04.jpg"), 64, 48, kQueryColour);  // the query's twin
    // MakeDatabase loaded the directory while it held four photos. Loading it again under the same
    // name takes in the fifth.
    app.Run("db=loaddatabase(\"photos\")");
    // Database and query both get their hsv vectors before the search, which needs the same
    // feature on the two sides.
    app.Run("updatefeature(db, \"hsv\")");
    app.Run("q=loadimage(\"query.jpg\")");
    app.Run("updatefeature(q, \"hsv\")");
    app.Run("idx=searchimage(db, q)");
    const Shown shown = RunShowing("displayindex(idx)");
    ASSERT_EQ(shown.dialogs, 1);
    ASSERT_EQ(shown.pictures.size(), 16u);
    // Places 0 and 1 are both blue: the query itself, then its twin, which comes first in the
    // ranking although it is last in the database.
    EXPECT_TRUE(Near(shown.pictures[0].pixelColor(80, 60), kQueryColour));
    EXPECT_TRUE(Near(shown.pictures[1].pixelColor(80, 60), kQueryColour));
    EXPECT_FALSE(shown.pictures[5].isNull());  // the query and 5 results
    EXPECT_TRUE(shown.pictures[6].isNull());
}

// ---------------------------------------------------------------------------
// displayindexmap

TEST(IndexMapRule, ItemCentres)
{
    struct Case {
        int f, n, r, x, y;
    };
    // The centre is 400 * f / n pixels from the middle of an 800 x 800 canvas, and coordinates are
    // cut to whole numbers. For 2 of 3 at angle 0, x is 400 + 266.67, cut to 666. For f = -1 the
    // distance turns negative, which mirrors the point: 400 - 133.33 gives 266. Screen rows grow
    // downwards, so 90 degrees leads to a smaller y.
    const Case cases[] = {
        {39, 40, 0, 790, 400},    // the worst of 40 at angle 0
        {39, 40, 90, 400, 10},    // ... and at 90 degrees: upwards
        {39, 40, 450, 400, 10},   // the angle is taken modulo 360
        {2, 3, 0, 666, 400},      // distance 266.67
        {1, 3, 0, 533, 400},      // distance 133.33
        {0, 3, 123, 400, 400},    // the best result at the centre, whatever the angle
        {0, 40, 77, 400, 400},
        {-1, 3, 0, 266, 400},     // the query on the opposite side
        {-1, 3, 180, 533, 400},
        {-1, 1, 270, 400, 0},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a coordinate that is left unset fails the comparison.
        int x = -1;
        int y = -1;
        TFunctionDisplayIndexMap::ItemCentre(c.f, c.n, c.r, x, y);
        EXPECT_EQ(x, c.x) << c.f << "/" << c.n << " at " << c.r;
        EXPECT_EQ(y, c.y) << c.f << "/" << c.n << " at " << c.r;
    }
}

TEST(IndexMapRule, ThumbnailsAreClippedAtTheCanvasBorder)
{
    TImageColor thumbnail;
    FillSolid(thumbnail, 120, 90, 255, 255, 255);
    struct Case {
        int x, y;
        QRect expected;  // the part that lands on the canvas
    };
    // x and y are the thumbnail's centre, so it starts at x - 60, y - 45. At 790 it would span
    // columns 730 to 849 and is cut at 799; at y = 10 it would start at row -35 and keeps rows 0
    // to 54. At x = -100 it ends at column -41 and leaves nothing.
    const Case cases[] = {
        {790, 400, QRect(QPoint(730, 355), QPoint(799, 444))},
        {400, 10, QRect(QPoint(340, 0), QPoint(459, 54))},
        {400, 400, QRect(340, 355, 120, 90)},
        {-100, 400, QRect()},
    };
    for (const Case& c : cases) {
        TImageColor canvas;
        // The canvas must start out black, because the loop below takes a non-zero byte as drawn.
        canvas.Allocate(800, 800, true);
        TFunctionDisplayIndexMap::DrawThumbnail(canvas, thumbnail, c.x, c.y);
        int lit = 0;
        QRect bounds;
        // The thumbnail is white, so the first of a pixel's three bytes is enough to tell. bounds
        // alone would miss holes; a pixel count equal to width times height rules them out. Rows
        // are found through the stride, which need not be 800 * 3.
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 800; ++x)
                if (canvas.GetData()[size_t(y) * size_t(canvas.GetStride()) + size_t(x) * 3]) {
                    ++lit;
                    bounds |= QRect(x, y, 1, 1);
                }
        EXPECT_EQ(bounds, c.expected) << c.x << ", " << c.y;
        EXPECT_EQ(lit, c.expected.width() * c.expected.height()) << c.x << ", " << c.y;
    }
}

TEST_F(Displays, MapPlacesThumbnailsByRankAndAngle)
{
    MakeDatabase(3);
    AddIndex("idx", "db", {2, 0, 1});
    constexpr unsigned kSeed = 4242;
    for (bool query : {true, false}) {
        SCOPED_TRACE(query ? "with query" : "without query");
        // Items in drawing order: ranks 2, 1, 0, then the query.
        struct Item {
            Rgb colour;
            int f;
            int r = 0;
            QRect rect;
        };
        // The worst rank is drawn first so that better ones end up on top. The ranking is 2, 0, 1,
        // so rank 2 is photo 1 and rank 0 is photo 2.
        std::vector<Item> items = {{PhotoColour(1), 2, 0, QRect()},
                                   {PhotoColour(0), 1, 0, QRect()},
                                   {PhotoColour(2), 0, 0, QRect()}};
        if (query)
            items.push_back({kQueryColour, -1, 0, QRect()});
        // The test first plays through the draws itself, then seeds again, so that the command
        // gets the same numbers. Nothing between the second srand and the command may call rand.
        std::srand(kSeed);
        for (Item& item : items) {
            // Draws are taken in drawing order, the query last; another order would give the items
            // each other's angles.
            item.r = std::rand();
            const double a = (item.r % 360) * 3.141592653589793 / 180;
            // The rule of ItemCentre written out again, with 3 as the number of results. Rank 0
            // gets distance 0 and thus stays at 400, 400 whatever its angle.
            const int x = int(std::cos(a) * (item.f * 400) / 3 + 400);
            const int y = int(std::sin(a) * (-item.f * 400) / 3 + 400);
            item.rect = QRect(x - 60, y - 45, 120, 90);  // 64 x 48 -> 120 x 90
        }
        // The value after the predicted draws, the fifth with the query and the fourth without.
        // The command must leave the generator exactly there.
        const int following = std::rand();
        std::srand(kSeed);

        const Shown shown = RunShowing(query ? "displayindexmap(idx)" : "displayindexmap(idx, false)");
        ASSERT_EQ(shown.dialogs, 1);
        EXPECT_EQ(std::rand(), following);  // one draw per item
        EXPECT_EQ(shown.dialogSize, QSize(820, 850));
        ASSERT_EQ(shown.pictures.size(), 1u);
        const QImage& canvas = shown.pictures[0];
        ASSERT_EQ(canvas.size(), QSize(800, 800));
        EXPECT_TRUE(Near(canvas.pixelColor(400, 400), query && items.back().rect.contains(400, 400)
                                                          ? kQueryColour
                                                          : PhotoColour(2)));
        // Every sampled pixel shows the last item drawn over it, or black.
        for (int y = 3; y < 800; y += 17) {
            for (int x = 5; x < 800; x += 19) {
                Rgb expected{0, 0, 0};
                for (const Item& item : items)
                    if (item.rect.contains(x, y))
                        expected = item.colour;
                ASSERT_TRUE(Near(canvas.pixelColor(x, y), expected))
                    << x << ", " << y << ": " << Describe(canvas.pixelColor(x, y));
            }
        }
    }
}

TEST_F(Displays, MapDrawsAtMostFortyResults)
{
    MakeDatabase(3);
    // 45 results from three photos: a position may occur more than once. Rank 0 is photo 0, whose
    // colour is expected at the centre.
    std::vector<uint32_t> ranking;
    for (int i = 0; i < 45; ++i)
        ranking.push_back(uint32_t(i % 3));
    AddIndex("idx", "db", ranking);
    struct Case {
        std::string command;
        int draws;
    };
    const Case cases[] = {{"displayindexmap(idx)", 41}, {"displayindexmap(idx, false)", 40}};
    for (const Case& c : cases) {
        std::srand(7);
        int following = 0;
        // Runs draws + 1 times, so following ends as the first value the command must not have
        // used: the 42nd with the query, the 41st without.
        for (int i = 0; i <= c.draws; ++i)
            following = std::rand();
        std::srand(7);
        const Shown shown = RunShowing(c.command);
        ASSERT_EQ(shown.dialogs, 1) << c.command;
        EXPECT_EQ(std::rand(), following) << c.command;
        ASSERT_EQ(shown.pictures.size(), 1u);
        // The best result (image 0) lies at the centre, unless the query,
        // drawn last and 10 pixels off, covers it.
        const QColor centre = shown.pictures[0].pixelColor(400, 400);
        if (c.draws == 40)
            EXPECT_TRUE(Near(centre, PhotoColour(0))) << Describe(centre);
        else
            EXPECT_TRUE(Near(centre, PhotoColour(0)) || Near(centre, kQueryColour)) << Describe(centre);
    }
}

// ---------------------------------------------------------------------------
// Files that do not load, and pictures refused before they cost gigabytes

TEST_F(Displays, BadFilesInEveryCommandThatLoadsThePicture)
{
    ASSERT_TRUE(SaveJpegClaimingSize(app.File("bomb.jpg"), 60000, 60000));
    TImageColor photo;
    FillPhotoLike(photo, 64, 48, 3);
    ASSERT_TRUE(SaveColorImage(photo, app.File("photo.jpg"), 90));
    WriteFile(app.File("cut.jpg"), ReadFile(app.File("photo.jpg")).substr(0, 100));
    WriteFile(app.File("empty.jpg"), "");
    WriteFile(app.File("text.jpg"), "not a picture\n");
    struct Case {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {"bomb.jpg", "Image too large: bomb.jpg (60000 x 60000 pixels, at most 268435456)"},
        {"cut.jpg", "Image could not be loaded: cut.jpg"},
        {"empty.jpg", "Image could not be loaded: empty.jpg"},
        {"text.jpg", "Image could not be loaded: text.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        app.Run("i=loadimage(\"" + c.file + "\")");
        TVarImage* image = Image("i");
        ASSERT_NE(image, nullptr);

        // The image gets the vector of an empty picture: 256 zeros.
        EXPECT_EQ(app.Messages("updatefeature(i, \"hsv\")"), Lines{c.message});
        const TFeatureVector* hsv = image->GetImageSegment()->GetFeatures()->Find("hsv");
        ASSERT_NE(hsv, nullptr);
        ASSERT_EQ(hsv->GetLength(), 256u);
        EXPECT_EQ(std::count(hsv->GetData(), hsv->GetData() + 256, 0.0), 256);
        EXPECT_EQ(image->GetImageSegment()->GetWidth(), 0);

        // The grid of an empty picture; no keypoint squares.
        EXPECT_EQ(app.Messages("segmentimage(i, \"grid\")"), Lines{c.message});
        ASSERT_EQ(image->GetSegments()->segments.size(), 64u);
        EXPECT_EQ(app.Messages("segmentimage(i, \"sift\")"), Lines{c.message});
        EXPECT_EQ(image->GetSegments()->segments.size(), 64u);

        const Shown shown = RunShowing("displayimage(i)");
        EXPECT_EQ(shown.dialogs, 0);
        EXPECT_TRUE(Contains(shown.lines, c.message));
        EXPECT_TRUE(Contains(shown.lines, "Function failed"));
    }
}

// updatefeature over a database whose files include bad ones (the photos
// are read ahead of the feature): each problem is reported once, in the
// images' order, and every image, segments included, gets exactly the
// vectors that updatefeature gives it on its own.
TEST_F(Displays, UpdateFeatureOverADatabaseOfGoodAndBadFiles)
{
    fs::create_directory(app.File("mixed"));
    TImageColor photo;
    FillPhotoLike(photo, 64, 48, 3);
    ASSERT_TRUE(SaveColorImage(photo, app.File("mixed/a1.jpg"), 90));
    ASSERT_TRUE(SaveJpegClaimingSize(app.File("mixed/a2.jpg"), 60000, 60000));
    WriteFile(app.File("mixed/a3.jpg"), "not a picture\n");
    FillPhotoLike(photo, 40, 30, 4);
    ASSERT_TRUE(SaveColorImage(photo, app.File("mixed/a4.jpg"), 90));
    WriteFile(app.File("mixed/a5.jpg"), "");
    FillPhotoLike(photo, 50, 20, 5);
    ASSERT_TRUE(SaveColorImage(photo, app.File("mixed/a6.jpg"), 90));
    app.Run("m=loaddatabase(\"mixed\")");
    app.Run("segmentimage(m, \"grid\")");
    for (const char* feature : {"hsv", "lbp"}) {
        SCOPED_TRACE(feature);
        EXPECT_EQ(app.Messages(std::string("updatefeature(m, \"") + feature + "\")"),
                  (Lines{"Processing.. this could take some time",
                         "Image too large: mixed/a2.jpg (60000 x 60000 pixels, at most 268435456)",
                         "Image could not be loaded: mixed/a3.jpg",
                         "Image could not be loaded: mixed/a5.jpg", "Processing done"}));
    }
    const auto* database = dynamic_cast<const TVarDatabase*>(app.Controller().GetVariables().FindVariable("m"));
    ASSERT_NE(database, nullptr);
    ASSERT_EQ(database->GetImageCount(), 6u);
    auto values = [](const TImageSegment& segment, const char* name) {
        const TFeatureVector* vector = segment.GetFeatures()->Find(name);
        return vector ? std::vector<double>(vector->GetData(), vector->GetData() + vector->GetLength())
                      : std::vector<double>{-1.0};
    };
    for (size_t i = 0; i < database->GetImageCount(); ++i) {
        const TVarImage& image = *database->GetImage(i);
        SCOPED_TRACE(image.GetFilename());
        app.Run("one=loadimage(\"" + image.GetFilename() + "\")");
        app.Run("segmentimage(one, \"grid\")");
        app.Run("updatefeature(one, \"hsv\")");
        app.Run("updatefeature(one, \"lbp\")");
        const TVarImage& alone = *Image("one");
        ASSERT_EQ(image.GetSegments()->segments.size(), alone.GetSegments()->segments.size());
        for (const char* name : {"hsv", "lbp"}) {
            EXPECT_EQ(values(*image.GetImageSegment(), name), values(*alone.GetImageSegment(), name));
            for (size_t s = 0; s < image.GetSegments()->segments.size(); ++s)
                EXPECT_EQ(values(*image.GetSegments()->segments[s], name),
                          values(*alone.GetSegments()->segments[s], name))
                    << name << ", segment " << s;
        }
    }
}

// A picture within the budget whose dialog would be taller than a window
// can be is not shown; one just within is.
TEST_F(Displays, DisplayImageRefusesDialogsLargerThanAWindowCanBe)
{
    TImageColor line;
    // The dialog is 50 pixels taller than its picture, so this one would exceed the limit by one:
    // 32718 + 50 = 32768 against 32767. The next picture, one row shorter, fits exactly.
    FillSolid(line, 1, TFunctionDisplayImage::kMaxDialogSide - 49, 200, 10, 10);
    ASSERT_TRUE(SaveColorImage(line, app.File("tall.png")));
    FillSolid(line, 1, TFunctionDisplayImage::kMaxDialogSide - 50, 200, 10, 10);
    ASSERT_TRUE(SaveColorImage(line, app.File("fits.png")));
    app.Run("t=loadimage(\"tall.png\")");
    app.Run("f=loadimage(\"fits.png\")");
    const Shown tall = RunShowing("displayimage(t)");
    EXPECT_EQ(tall.dialogs, 0);
    // The height is written out as a number, so it has to change along with kMaxDialogSide.
    EXPECT_TRUE(Contains(tall.lines, "Image too large to display: tall.png (1 x 32718 pixels)"));
    const Shown fits = RunShowing("displayimage(f)");
    EXPECT_EQ(fits.dialogs, 1);
    EXPECT_EQ(fits.dialogSize, QSize(21, TFunctionDisplayImage::kMaxDialogSide));
}

// updatefeature with a plug-in that asks for a billion values computes
// nothing, says so, and fails: neither an image nor a segment gets an
// (empty) vector of it, and the vectors of other features stay.
TEST_F(Displays, PluginLengthAboveTheBoundFailsTheCommand)
{
    fs::copy_file(BS_PLUGIN_HUGE, app.File("FeatureHuge.so"));
    app.Restart();
    MakeDatabase(3);
    app.Run("segmentimage(db, \"grid\")");
    app.Run("updatefeature(db, \"hsv\")");
    const Lines refused = {"Feature 'huge' asks for 1000000000 values, more than 1048576: not computed",
                           "Function failed"};
    Lines expected = refused;
    expected.insert(expected.begin(), "Processing.. this could take some time");
    EXPECT_EQ(app.Messages("updatefeature(db, \"huge\")"), expected);
    app.Run("one=loadimage(\"" + Photo(0) + "\")");
    EXPECT_EQ(app.Messages("updatefeature(one, \"huge\")"), refused);
    const auto* database =
        dynamic_cast<const TVarDatabase*>(app.Controller().GetVariables().FindVariable("db"));
    ASSERT_NE(database, nullptr);
    std::vector<const TVarImage*> images = {Image("one")};
    for (size_t i = 0; i < database->GetImageCount(); ++i)
        images.push_back(database->GetImage(i));
    for (const TVarImage* image : images) {
        EXPECT_EQ(image->GetImageSegment()->GetFeatures()->Find("huge"), nullptr);
        for (const TImageSegment* segment : image->GetSegments()->segments)
            EXPECT_EQ(segment->GetFeatures()->Find("huge"), nullptr);
        if (image != images.front()) {
            EXPECT_NE(image->GetImageSegment()->GetFeatures()->Find("hsv"), nullptr);
        }
    }
}

// ---------------------------------------------------------------------------
// Very tall thumbnails: only what is shown is made, and it looks the same.

// A place label as it is drawn.
QImage Drawn(QLabel* label)
{
    // Grabbing renders the label as the user sees it, cut to its place, so a partial pixmap can be
    // compared with a whole one. QImage comparison also looks at the format, hence the common one.
    return label->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(Displays, TallThumbnailsShowExactlyAsTheWholeThumbnailWould)
{
    // 160 x 16000, 160 x 21333 (odd), 160 x 1024 (made whole), 160 x 6400.
    const QSize sizes[] = {{4, 400}, {3, 400}, {5, 32}, {25, 1000}};
    // Each is the source height times 160 over its width, cut to a whole number: 400 * 160 / 3
    // gives 21333.
    const int heights[] = {16000, 21333, 1024, 6400};
    for (int i = 0; i < 4; ++i) {
        TImageColor picture;
        FillPhotoLike(picture, sizes[i].width(), sizes[i].height(), unsigned(i + 1));
        ASSERT_TRUE(SaveColorImage(picture, app.File(Photo(i)), 95));
    }
    app.Run("db=loaddatabase(\"photos\")");
    AddIndex("idx", "db", {0, 1, 2, 3});

    std::vector<QImage> seen;
    std::vector<QSize> pixmaps;
    {
        // A closer of its own instead of RunShowing, because the drawn label is needed as well as
        // the pixmap size, and both can be had only while the dialog exists.
        DialogCloser closer([&](QWidget* dialog) {
            auto* grid = dynamic_cast<TIndexDisplay*>(dialog);
            if (!grid)
                return;
            for (int i = 0; i < 4; ++i) {
                seen.push_back(Drawn(grid->Place(i)));
                pixmaps.push_back(grid->Place(i)->pixmap().size());
            }
        });
        app.Run("displayindex(idx, false)");
        ASSERT_EQ(closer.Seen(), 1);
    }
    ASSERT_EQ(seen.size(), 4u);
    // A reference grid that is filled by hand with whole thumbnails and is not shown; grabbing its
    // labels works all the same.
    TIndexDisplay expected;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        TImageColor loaded, whole;
        ASSERT_TRUE(loaded.LoadFromFile(app.File(Photo(i))));
        ASSERT_EQ(ThumbnailHeight(loaded, 160), heights[i]);
        loaded.ResizeTo(whole, 160, heights[i]);
        QImage wholeImage = ToScreenImage(whole);
        // wholeImage lives until the end of this round, and the label is grabbed before that.
        expected.SetImage(&wholeImage, i);
        EXPECT_EQ(Drawn(expected.Place(i)), seen[size_t(i)]);
        // The 1024-row thumbnail is within the limit and keeps its full height. The three taller
        // ones must have been made only in part, with no more rows than the 120 a place shows.
        if (heights[i] <= TFunctionDisplayIndex::kMaxWholeThumbnailRows)
            EXPECT_EQ(pixmaps[size_t(i)], QSize(160, heights[i]));
        else
            EXPECT_LE(pixmaps[size_t(i)].height(), 120);
    }
}

// On the map, the rows made are those that fall on the canvas: the canvas
// is the same as with the whole thumbnail drawn.
TEST(IndexMapRule, OnlyTheRowsOnTheCanvasAreMade)
{
    TImageColor picture;
    FillPhotoLike(picture, 3, 300, 9);
    const int height = ThumbnailHeight(picture, TFunctionDisplayIndexMap::kThumbnailWidth);
    ASSERT_EQ(height, 12000);
    TImageColor whole;
    picture.ResizeTo(whole, TFunctionDisplayIndexMap::kThumbnailWidth, height);
    // The thumbnail starts at y - 6000. At 400 the canvas cuts out rows 5600 to 6399; at -5990 the
    // last 10 rows remain at the top; at 6799 a single row remains at the bottom. 6800, -6000 and
    // 20000 miss the canvas, the first two by exactly one row.
    for (int y : {400, 10, 790, -5990, 6000, 6799, 6800, -6000, 20000}) {
        SCOPED_TRACE(y);
        TImageColor expected, canvas;
        expected.Allocate(800, 800, true);
        canvas.Allocate(800, 800, true);
        TFunctionDisplayIndexMap::DrawThumbnail(expected, whole, 400, y);
        int firstRow = 0, rows = 0;
        TFunctionDisplayIndexMap::CanvasRows(y, height, firstRow, rows);
        EXPECT_LE(rows, 800);
        // With no row on the canvas nothing is resized or drawn, and both canvases must still be
        // black.
        if (rows > 0) {
            TImageColor part;
            // part holds just these rows, yet they are scaled as rows of the full 12000, so both
            // calls get the whole height and the first row to place them.
            picture.ResizeRowsTo(part, TFunctionDisplayIndexMap::kThumbnailWidth, height, firstRow, rows);
            TFunctionDisplayIndexMap::DrawThumbnailRows(canvas, part, 400, y, firstRow, height);
        }
        // Compares raw bytes over the full stride, so both canvases must have been cleared in the
        // same way beforehand.
        EXPECT_EQ(0, std::memcmp(canvas.GetData(), expected.GetData(), size_t(800) * size_t(canvas.GetStride())));
    }
}

} // namespace

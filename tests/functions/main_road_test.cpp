/*
 * Runs whole commands through the controller and checks both the printed messages and the
 * variables, segments, vectors and files they leave behind. The MainRoad fixture writes three
 * pictures and a text file into a temporary directory, and many tests then load them as the
 * database db. Run returns what a command printed, while Find, Database and Image reach the
 * variable it made. RectOf, Values and BitEqual turn segments and vectors into values that compare
 * exactly. Commands build on each other within a test: a picture is loaded, then segmented or
 * given features, then saved or searched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "imaging/segment.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/var.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "variables/var_database.h"
#include "variables/var_database_index.h"
#include "variables/var_image.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// Any other segment type, or a null pointer, fails the test here and yields a rectangle of -1s,
// which equals none of the expected ones, so the caller goes on without a crash.
Rect RectOf(const TImageSegment* segment)
{
    const auto* rect = dynamic_cast<const TImageSegmentRect*>(segment);
    EXPECT_NE(rect, nullptr);
    return rect ? Rect{rect->GetX(), rect->GetY(), rect->GetWidth(), rect->GetHeight()}
                : Rect{-1, -1, -1, -1};
}

// A missing vector gives no values, so it shows up as a wrong length in the comparison and not as
// a crash.
std::vector<double> Values(const TFeatureVector* vector)
{
    if (!vector)
        return {};
    return std::vector<double>(vector->GetData(), vector->GetData() + vector->GetLength());
}

// Compares the bytes and not the numbers, so 0.0 and -0.0 differ and equal NaN patterns match.
// Empty vectors are settled before memcmp, because their data pointer may be null.
bool BitEqual(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// ASSERT_TRUE can stand only in a function returning void. It leaves just this helper, so the
// calling test runs on after a failed write.
void WritePicture(const std::string& path, int width, int height, unsigned seed)
{
    TImageColor picture;
    FillPhotoLike(picture, width, height, seed);
    ASSERT_TRUE(SaveColorImage(picture, path)) << path;
}

void WriteSolid(const std::string& path, int width, int height, unsigned char r, unsigned char g,
                unsigned char b)
{
    TImageColor picture;
    FillSolid(picture, width, height, r, g, b);
    ASSERT_TRUE(SaveColorImage(picture, path)) << path;
}

// The program in a temporary working directory with a small photo
// directory: im1.jpg (a red 64 x 48 picture), im2.jpg (a photo-like
// 640 x 480 picture), im10.jpg (a photo-like 100 x 75 picture) and a text
// file that the scan does not take.
class MainRoad : public ::testing::Test {
protected:
    MainRoad() : photos(app.File("photos"))
    {
        fs::create_directory(photos);
        WriteSolid(Photo("im1.jpg"), 64, 48, 220, 30, 20);
        WritePicture(Photo("im2.jpg"), 640, 480, 2);
        WritePicture(Photo("im10.jpg"), 100, 75, 10);
        WriteFile(Photo("notes.txt"), "not a picture");
    }

    std::string Photo(const std::string& name) const { return photos + "/" + name; }

    // The messages of one command, without its echo line.
    Lines Run(const std::string& command) { return app.Messages(command); }

    TVar* Find(const std::string& name) const
    {
        return app.Controller().GetVariables().FindVariable(name);
    }
    // Null both when there is no such variable and when it has another type.
    TVarDatabase* Database(const std::string& name) const
    {
        return dynamic_cast<TVarDatabase*>(Find(name));
    }
    TVarImage* Image(const std::string& name) const { return dynamic_cast<TVarImage*>(Find(name)); }

    // The count of 3 also shows that notes.txt was passed over. A failed check ends only this
    // helper, not the test that called it.
    void LoadDatabase(const std::string& name = "db")
    {
        ASSERT_EQ(Run(name + " = loaddatabase(\"" + photos + "\")"),
                  (Lines{"Scanning..", "Database contains 3 images"}));
        ASSERT_NE(Database(name), nullptr);
    }

    // The constructor builds photos from app, so app has to stay declared first: members are
    // initialised in the order of their declaration.
    ControllerFixture app;
    std::string photos;
};

// The order is not that of plain characters, which would put im10.jpg before im2.jpg. Later tests
// count on the positions im1 = 0, im2 = 1 and im10 = 2.
TEST_F(MainRoad, LoadDatabaseScansInNameOrderAndDescribesItself)
{
    LoadDatabase();
    const TVarDatabase& db = *Database("db");
    ASSERT_EQ(db.GetImageCount(), 3u);
    EXPECT_EQ(db.GetImage(0)->GetFilename(), Photo("im1.jpg"));
    EXPECT_EQ(db.GetImage(1)->GetFilename(), Photo("im2.jpg"));
    EXPECT_EQ(db.GetImage(2)->GetFilename(), Photo("im10.jpg"));
    EXPECT_EQ(db.GetDescription(),
              "Location: \"" + photos + "/\", number of images: 3, no features");
    EXPECT_EQ(db.GetType(), "database");

    // A trailing slash is kept as typed, not doubled.
    EXPECT_EQ(Run("db = loaddatabase(\"" + photos + "/\")"),
              (Lines{"Scanning..", "Database contains 3 images"}));
    EXPECT_EQ(Database("db")->GetLocation(), photos + "/");

    // The path keeps the case typed inside the quotes.
    fs::create_directory(app.File("Mixed"));
    WriteSolid(app.File("Mixed/Photo.jpg"), 8, 8, 1, 2, 3);
    EXPECT_EQ(Run("m = loaddatabase(\"" + app.File("Mixed") + "\")"),
              (Lines{"Scanning..", "Database contains 1 images"}));
    EXPECT_EQ(Database("m")->GetImage(0)->GetFilename(), app.File("Mixed") + "/Photo.jpg");
}

TEST_F(MainRoad, LoadCommandsRefuseWhatIsNotThere)
{
    LoadDatabase();
    // A failed load removes the variable it was to fill, even though db held a good database
    // before.
    EXPECT_EQ(Run("db = loaddatabase(\"" + app.File("missing") + "\")"),
              (Lines{"Path not found", "Function failed"}));
    EXPECT_EQ(Find("db"), nullptr);
    EXPECT_EQ(Run("f = loaddatabase(\"" + Photo("im1.jpg") + "\")"),
              (Lines{"Path is not a directory", "Function failed"}));
    EXPECT_EQ(Find("f"), nullptr);

    EXPECT_EQ(Run("img = loadimage(\"" + Photo("im2.jpg") + "\")"), Lines{});
    ASSERT_NE(Image("img"), nullptr);
    EXPECT_EQ(Image("img")->GetDescription(), "Filename: \"" + Photo("im2.jpg") + "\", no features");
    // The contents are not looked at.
    EXPECT_EQ(Run("txt = loadimage(\"" + Photo("notes.txt") + "\")"), Lines{});
    EXPECT_NE(Image("txt"), nullptr);

    // A directory is no image file, and the failure takes away the img loaded above.
    EXPECT_EQ(Run("img = loadimage(\"" + photos + "\")"),
              (Lines{"File does not exist", "Function failed"}));
    EXPECT_EQ(Find("img"), nullptr);
    // Upper and lower case count in file names, so this check needs a file system that tells them
    // apart.
    EXPECT_EQ(Run("img = loadimage(\"" + Photo("IM2.JPG") + "\")"),
              (Lines{"File does not exist", "Function failed"}));
    // The comma splits the parameters even inside quotes, so this call arrives with two and is
    // refused by its count.
    EXPECT_EQ(Run("img = loadimage(\"a,b\")"), (Lines{"Function needs 1 parameter"}));
    EXPECT_EQ(Run("img = loadimage(nofile)"),
              (Lines{"Parameter 1 (nofile) is not of type 'string', use syntax \"...\""}));
}

TEST_F(MainRoad, LoadImageAgainClearsFeaturesAndSegmentsButKeepsTags)
{
    Run("img = loadimage(\"" + Photo("im10.jpg") + "\")");
    Run("segmentimage(img, \"grid\")");
    Run("updatefeature(img, \"hsv\")");
    TVarImage* image = Image("img");
    ASSERT_NE(image, nullptr);
    image->GetGroundTruthTags()->lines.push_back("tree");
    EXPECT_EQ(image->GetSegments()->segments.size(), 64u);

    EXPECT_EQ(Run("img = loadimage(\"" + Photo("im1.jpg") + "\")"), Lines{});
    // The variable object itself is reused and not replaced, so the pointer taken earlier still
    // holds and the tag added through it can be found again.
    EXPECT_EQ(Image("img"), image);
    EXPECT_EQ(image->GetFilename(), Photo("im1.jpg"));
    EXPECT_TRUE(image->GetImageSegment()->GetFeatures()->items.empty());
    EXPECT_TRUE(image->GetSegments()->segments.empty());
    EXPECT_EQ(image->GetGroundTruthTags()->lines, (Lines{"tree"}));
}

TEST_F(MainRoad, GridTilesThePictureInReadingOrder)
{
    LoadDatabase();
    // The method name is accepted in capitals too. For a database the command prints these two
    // lines, for a single image that loads it prints nothing.
    EXPECT_EQ(Run("segmentimage(db, \"GRID\")"),
              (Lines{"Processing.. this could take some time", "Processing done"}));
    const TVarDatabase& db = *Database("db");

    // The 64 segments are stored row by row, so row r and column k sit at r * 8 + k. The picture
    // divides evenly: 640 / 8 = 80 and 480 / 8 = 60.
    const auto& big = db.GetImage(1)->GetSegments()->segments;
    ASSERT_EQ(big.size(), 64u);
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(RectOf(big[r * 8 + k]), (Rect{80 * k, 60 * r, 80, 60})) << r << "," << k;

    const auto& small = db.GetImage(2)->GetSegments()->segments;
    ASSERT_EQ(small.size(), 64u);
    // 100 / 8 = 12.5 and 75 / 8 = 9.375, so the edges are k * 100 / 8 and r * 75 / 8 rounded down:
    // column 3 starts at 37 from 37.5, row 3 at 28 from 28.125. Each size is the distance to the
    // next edge, the last one reaching the border (87 + 13 = 100, 65 + 10 = 75), so the cells
    // leave no gap and no overlap.
    const int xs[] = {0, 12, 25, 37, 50, 62, 75, 87};
    const int ws[] = {12, 13, 12, 13, 12, 13, 12, 13};
    const int ys[] = {0, 9, 18, 28, 37, 46, 56, 65};
    const int hs[] = {9, 9, 10, 9, 9, 10, 9, 10};
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(RectOf(small[r * 8 + k]), (Rect{xs[k], ys[r], ws[k], hs[r]})) << r << "," << k;

    EXPECT_EQ(db.GetImage(2)->GetDescription(),
              "Filename: \"" + Photo("im10.jpg") + "\", no features, 64 segments without features");

    // Grid again replaces the segments.
    Run("segmentimage(db, \"grid\")");
    EXPECT_EQ(db.GetImage(1)->GetSegments()->segments.size(), 64u);
}

TEST_F(MainRoad, SiftAppendsSquaresInsideThePicture)
{
    // At 24 x 20 this picture is smaller than a 30 x 30 square in both directions, so no full
    // square fits into it.
    WritePicture(app.File("tiny.jpg"), 24, 20, 3);
    Run("img = loadimage(\"" + Photo("im2.jpg") + "\")");
    Run("tiny = loadimage(\"" + app.File("tiny.jpg") + "\")");
    EXPECT_EQ(Run("segmentimage(img, \"sift\")"), Lines{});
    EXPECT_EQ(Run("segmentimage(tiny, \"Sift\")"), Lines{});

    const auto& squares = Image("img")->GetSegments()->segments;
    // The count is copied because squares refers to the live list, which the commands below
    // change.
    const size_t found = squares.size();
    ASSERT_GT(found, 0u);
    for (const TImageSegment* segment : squares) {
        const Rect r = RectOf(segment);
        // Each square keeps its full side of 30, also near the border, and lies wholly within 640
        // x 480.
        EXPECT_EQ(r.w, 30);
        EXPECT_EQ(r.h, 30);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.w, 640);
        EXPECT_LE(r.y + r.h, 480);
    }
    for (const TImageSegment* segment : Image("tiny")->GetSegments()->segments) {
        // When the picture is smaller than a square, the segment shrinks to the whole picture.
        const Rect r = RectOf(segment);
        EXPECT_EQ(r, (Rect{0, 0, 24, 20}));
    }

    // Sift appends: after a grid, the 64 rectangles come first.
    Run("segmentimage(img, \"grid\")");
    Run("segmentimage(img, \"sift\")");
    // The grid threw away the first squares, so the list goes from found to 64, then to 64 +
    // found, and after another sift to 64 + 2 * found. The sums hold because sift finds the same
    // number each time on the same picture.
    ASSERT_EQ(Image("img")->GetSegments()->segments.size(), 64u + found);
    EXPECT_EQ(RectOf(Image("img")->GetSegments()->segments[0]), (Rect{0, 0, 80, 60}));
    Run("segmentimage(img, \"sift\")");
    EXPECT_EQ(Image("img")->GetSegments()->segments.size(), 64u + 2 * found);
}

TEST_F(MainRoad, UpdateFeatureComputesWholeImageAndEverySegment)
{
    LoadDatabase();
    Run("segmentimage(db, \"grid\")");
    EXPECT_EQ(Run("updatefeature(db, \"hsv\")"),
              (Lines{"Processing.. this could take some time", "Processing done"}));
    EXPECT_EQ(Run("updatefeature(db, \"LBP\")"),
              (Lines{"Processing.. this could take some time", "Processing done"}));
    // A second run reuses the vectors instead of adding more.
    Run("updatefeature(db, \"hsv\")");

    const TVarDatabase& db = *Database("db");
    EXPECT_EQ(db.GetDescription(),
              "Location: \"" + photos + "/\", number of images: 3, features: hsv, lbp");
    // In database order: im1, im2, im10. The rectangle of the whole image starts at 0, 0 and has
    // the size of the picture in the file.
    const Rect sizes[] = {{0, 0, 64, 48}, {0, 0, 640, 480}, {0, 0, 100, 75}};
    TFeatureList& features = app.Controller().GetFeatures();
    for (size_t i = 0; i < db.GetImageCount(); ++i) {
        const TVarImage& image = *db.GetImage(i);
        EXPECT_EQ(RectOf(image.GetImageSegment()), sizes[i]);
        EXPECT_EQ(image.GetDescription(), "Filename: \"" + image.GetFilename() +
                                              "\", features: hsv, lbp, 64 segments with "
                                              "features: hsv, lbp");

        // Every vector equals the feature computed on the picture, or on the
        // segment's crop of it.
        TImageColor picture;
        // The picture is read again from its file, so the reference values do not come from
        // anything the command kept.
        ASSERT_TRUE(picture.LoadFromFile(image.GetFilename()));
        TImageGrayscale grey;
        picture.ToGrayscale(grey);
        // Computes both features directly and compares them with the stored vectors. hsv works on
        // the colour pixels and lbp on the grey ones, so the caller passes both views of the same
        // area.
        auto expectSame = [&](const TImageSegment& segment, const TImageColor& color,
                              const TImageGrayscale& gray) {
            const TFeatureVectorList& list = *segment.GetFeatures();
            ASSERT_EQ(list.items.size(), 2u);
            TFeatureVector hsv, lbp;
            features.FindFeature("hsv")->ProcessColor(color, hsv);
            features.FindFeature("lbp")->ProcessGrayscale(gray, lbp);
            EXPECT_TRUE(BitEqual(Values(list.Find("hsv")), Values(&hsv)));
            EXPECT_TRUE(BitEqual(Values(list.Find("lbp")), Values(&lbp)));
            EXPECT_EQ(list.Find("hsv")->GetLength(), 256u);
        };
        expectSame(*image.GetImageSegment(), picture, grey);
        // Samples the first cell, one inside the grid and the last. Index 9 is row 1, column 1,
        // which in the 100 x 75 picture is the rectangle 12, 9, 13, 9.
        for (size_t s : {size_t{0}, size_t{9}, size_t{63}}) {
            const Rect r = RectOf(image.GetSegments()->segments[s]);
            TImageColor crop;
            TImageGrayscale greyCrop;
            picture.CropTo(crop, r.x, r.y, r.w, r.h);
            grey.CropTo(greyCrop, r.x, r.y, r.w, r.h);
            expectSame(*image.GetSegments()->segments[s], crop, greyCrop);
        }
    }

    // removefeature takes every lbp vector and leaves hsv.
    EXPECT_EQ(Run("removefeature(db, \"LBP\")"), Lines{});
    for (const auto& image : db.GetImages()) {
        EXPECT_EQ(image->GetImageSegment()->GetFeatures()->items.size(), 1u);
        for (const TImageSegment* segment : image->GetSegments()->segments) {
            EXPECT_EQ(segment->GetFeatures()->Find("lbp"), nullptr);
            EXPECT_NE(segment->GetFeatures()->Find("hsv"), nullptr);
        }
    }
    // Removing a feature that nothing has is no error and prints nothing.
    EXPECT_EQ(Run("removefeature(db, \"nothing\")"), Lines{});
}

TEST_F(MainRoad, UpdateFeatureReportsProgressEveryHundredImages)
{
    const std::string many = app.File("many");
    fs::create_directory(many);
    WriteSolid(many + "/im0.jpg", 8, 8, 10, 200, 30);
    for (int i = 1; i < 250; ++i)
        fs::copy_file(many + "/im0.jpg", many + "/im" + std::to_string(i) + ".jpg");
    EXPECT_EQ(Run("many = loaddatabase(\"" + many + "\")"),
              (Lines{"Scanning..", "Database contains 250 images"}));
    // A line appears after each full hundred; the remaining 50 images bring no line of their own.
    EXPECT_EQ(Run("updatefeature(many, \"lbp\")"),
              (Lines{"Processing.. this could take some time", "100 images processed",
                     "200 images processed", "Processing done"}));
}

TEST_F(MainRoad, ImageWhoseFileIsGoneGetsTheValuesOfAnEmptyPicture)
{
    fs::copy_file(Photo("im2.jpg"), app.File("gone.jpg"));
    Run("img = loadimage(\"" + app.File("gone.jpg") + "\")");
    Run("segmentimage(img, \"grid\")");
    // hsv is computed while the file still exists, so the later run has old values to overwrite.
    // lbp has no vectors yet at that point and must get new ones.
    Run("updatefeature(img, \"hsv\")");
    fs::remove(app.File("gone.jpg"));

    const std::string message = "Image could not be loaded: " + app.File("gone.jpg");
    // One message for the whole command, although the image and its 64 segments are all processed,
    // and no failure line follows.
    EXPECT_EQ(Run("updatefeature(img, \"hsv\")"), (Lines{message}));
    EXPECT_EQ(Run("updatefeature(img, \"lbp\")"), (Lines{message}));
    const TVarImage& image = *Image("img");
    EXPECT_EQ(RectOf(image.GetImageSegment()), (Rect{0, 0, 0, 0}));
    // A missing vector has no values and fails the length check, so it cannot slip past the loop,
    // which would have nothing to compare.
    auto expectZeros = [](const TImageSegment& segment) {
        for (const char* name : {"hsv", "lbp"}) {
            const std::vector<double> values = Values(segment.GetFeatures()->Find(name));
            EXPECT_EQ(values.size(), 256u) << name;
            for (double v : values)
                EXPECT_EQ(v, 0.0) << name;
        }
    };
    expectZeros(*image.GetImageSegment());
    ASSERT_EQ(image.GetSegments()->segments.size(), 64u);
    for (const TImageSegment* segment : image.GetSegments()->segments)
        expectZeros(*segment);

    EXPECT_EQ(Run("segmentimage(img, \"grid\")"), (Lines{message}));
    for (const TImageSegment* segment : image.GetSegments()->segments)
        EXPECT_EQ(RectOf(segment), (Rect{0, 0, 0, 0}));
    // Sift finds nothing in an empty picture, so the count below stays at the 64 segments of the
    // grid.
    EXPECT_EQ(Run("segmentimage(img, \"sift\")"), (Lines{message}));
    EXPECT_EQ(image.GetSegments()->segments.size(), 64u);
}

TEST_F(MainRoad, FeatureStoreRoundTripsBitExactAcrossRuns)
{
    LoadDatabase();
    Run("updatefeature(db, \"lbp\")");
    Run("updatefeature(db, \"hsv\")");
    std::vector<std::vector<double>> saved;
    for (const auto& image : Database("db")->GetImages())
        saved.push_back(Values(image->GetImageSegment()->GetFeatures()->Find("lbp")));
    EXPECT_EQ(Run("savefeature(db, \"LBP\")"), Lines{});

    // The file holds the values as little-endian doubles and nothing else.
    const std::string file = app.File("FeatureStorage/lbp-im10.dat");
    const std::string bytes = ReadFile(file);
    ASSERT_EQ(bytes.size(), 256u * 8u);
    for (size_t k = 0; k < 256; ++k) {
        // Rebuilds the number from the highest byte down, which reads the little-endian order on a
        // machine of any byte order. The bits are compared and not the value.
        uint64_t bits = 0;
        for (int b = 7; b >= 0; --b)
            bits = (bits << 8) | static_cast<unsigned char>(bytes[k * 8 + static_cast<size_t>(b)]);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        EXPECT_EQ(std::memcmp(&value, &saved[2][k], sizeof value), 0) << k;
    }
    EXPECT_FALSE(fs::exists(app.File("FeatureStorage/hsv-im1.dat")));

    // After the restart the database comes back without features, so the vectors checked below can
    // only come from the files.
    app.Restart();
    LoadDatabase();
    // No hsv file was saved. A missing file is passed over without a message and the command
    // succeeds.
    EXPECT_EQ(Run("loadfeature(db, \"hsv\")"), (Lines{"Loading features..", "Done"}));
    EXPECT_EQ(Database("db")->GetDescription(),
              "Location: \"" + photos + "/\", number of images: 3, no features");
    EXPECT_EQ(Run("loadfeature(db, \"lbp\")"), (Lines{"Loading features..", "Done"}));
    const TVarDatabase& db = *Database("db");
    for (size_t i = 0; i < db.GetImageCount(); ++i) {
        const TFeatureVectorList& list = *db.GetImage(i)->GetImageSegment()->GetFeatures();
        ASSERT_EQ(list.items.size(), 1u);
        EXPECT_EQ(list.items[0]->GetName(), "lbp");
        EXPECT_TRUE(BitEqual(Values(list.items[0]), saved[i])) << i;
    }

    // A file of 20 bytes holds no lbp vector: it is named, the image keeps
    // the vector it has, and the command fails.
    WriteFile(app.File("FeatureStorage/lbp-im1.dat"),
              std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F\x00\x00\x00\x00\x00\x00\x00\x40xxxx", 20));
    // The 20 bytes hold the doubles 1.0 and 2.0 and four stray characters, against 256 * 8 = 2048
    // expected. The refused file is counted, and the failure replaces the line Done.
    EXPECT_EQ(Run("loadfeature(db, \"lbp\")"),
              (Lines{"Loading features..",
                     "Feature file of 20 bytes, 2048 expected, not loaded: FeatureStorage/lbp-im1.dat",
                     "Feature files not loaded: 1", "Function failed"}));
    // The old values are still there: neither the 1.0 and 2.0 of the bad file nor an empty vector
    // took their place.
    EXPECT_TRUE(BitEqual(Values(db.GetImage(0)->GetImageSegment()->GetFeatures()->Find("lbp")), saved[0]));
    EXPECT_EQ(db.GetImage(0)->GetImageSegment()->GetFeatures()->items.size(), 1u);
}

TEST_F(MainRoad, SaveFeatureNeedsTheFeatureInTheFirstImage)
{
    LoadDatabase();
    Run("updatefeature(db, \"lbp\")");
    TVarDatabase& db = *Database("db");
    // Only the first image loses its vector, and this alone makes the command fail, though the
    // other two could be saved.
    db.GetImage(0)->GetImageSegment()->GetFeatures()->Remove("lbp");
    EXPECT_EQ(Run("savefeature(db, \"lbp\")"),
              (Lines{"Feature not found in database", "Function failed"}));
    // The first image is checked before anything is written, so the later images left no file
    // either.
    EXPECT_TRUE(fs::is_empty(app.File("FeatureStorage")));

    // A later image without the vector is named and gets no file; the
    // others are written.
    Run("updatefeature(db, \"lbp\")");
    db.GetImage(1)->GetImageSegment()->GetFeatures()->Remove("lbp");
    // No failure line follows: an image skipped this way does not make the command fail.
    EXPECT_EQ(Run("savefeature(db, \"lbp\")"),
              (Lines{"Image has no such feature, not saved: " + Photo("im2.jpg")}));
    EXPECT_TRUE(fs::exists(app.File("FeatureStorage/lbp-im1.dat")));
    EXPECT_FALSE(fs::exists(app.File("FeatureStorage/lbp-im2.dat")));
    EXPECT_TRUE(fs::exists(app.File("FeatureStorage/lbp-im10.dat")));

    // A file that cannot be written is named and the command fails.
    fs::remove(app.File("FeatureStorage/lbp-im10.dat"));
    // A directory of that name now stands where the file has to go, so the file cannot be put
    // there.
    fs::create_directory(app.File("FeatureStorage/lbp-im10.dat"));
    EXPECT_EQ(Run("savefeature(db, \"lbp\")"),
              (Lines{"Image has no such feature, not saved: " + Photo("im2.jpg"),
                     "Feature file could not be written: FeatureStorage/lbp-im10.dat",
                     "Function failed"}));
}

TEST_F(MainRoad, SearchFindsTheQueryItselfFirst)
{
    LoadDatabase();
    // q holds the same picture as the third image of db and gets the same features, so their
    // distance is exactly 0.
    Run("q = loadimage(\"" + Photo("im10.jpg") + "\")");
    Run("updatefeature(q, \"hsv\")");
    Run("updatefeature(q, \"lbp\")");
    Run("updatefeature(db, \"hsv\")");
    Run("updatefeature(db, \"lbp\")");
    EXPECT_EQ(Run("r = searchimage(db, q)"), (Lines{"Matching with features: hsv, lbp"}));
    const auto* index = dynamic_cast<const TVarDatabaseIndex*>(Find("r"));
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetDescription(), "Database index");
    EXPECT_EQ(index->GetDatabaseName(), "db");
    EXPECT_EQ(index->GetQueryFilename(), Photo("im10.jpg"));
    const auto& entries = index->GetEntries();
    ASSERT_EQ(entries.size(), 3u);
    // An entry names its image by the position in the database, and the entries are ordered by
    // growing distance. Which of im1 and im2 comes second is left open; the sorted positions below
    // only show that every image appears once.
    EXPECT_EQ(entries[0].imageIndex, 2u);
    EXPECT_EQ(entries[0].distance, 0.0);
    EXPECT_GT(entries[1].distance, 0.0);
    EXPECT_LE(entries[1].distance, entries[2].distance);
    std::vector<uint32_t> positions = {entries[0].imageIndex, entries[1].imageIndex,
                                       entries[2].imageIndex};
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(positions, (std::vector<uint32_t>{0, 1, 2}));

    // b = r copies the ranking.
    EXPECT_EQ(Run("b = r"), Lines{});
    const auto* copy = dynamic_cast<const TVarDatabaseIndex*>(Find("b"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetEntries().size(), 3u);
    EXPECT_EQ(copy->GetDatabaseName(), "db");

    // A failed search removes the destination, also an earlier result.
    Run("removefeature(q, \"hsv\")");
    Run("removefeature(q, \"lbp\")");
    // The failure removes r, so the pointer index and the entries taken from it must not be used
    // after this line.
    EXPECT_EQ(Run("r = searchimage(db, q)"),
              (Lines{"No features found to compare images with", "Function failed"}));
    EXPECT_EQ(Find("r"), nullptr);
}

TEST_F(MainRoad, EveryFailureHasItsMessage)
{
    LoadDatabase();
    fs::create_directory(app.File("empty"));
    Run("empty = loaddatabase(\"" + app.File("empty") + "\")");
    Run("img = loadimage(\"" + Photo("im1.jpg") + "\")");
    // The result is neither an image nor a database and serves below as the wrong type; the last
    // case assigns it once more.
    Run("i = searchtags(db, \"tree\")");
    ASSERT_NE(Find("i"), nullptr);

    const char* notImageOrDatabase = "First parameter is not of type 'image' or 'database'";
    const char* notDatabase = "First parameter is not of type 'database'";
    struct Case {
        std::string command;
        Lines messages;
    };
    // The cases share one program state and rest on no case giving db or img a feature. The call
    // with x = would compute hsv but is not executed, so the later cases still find nothing to
    // save or compare. Some cases hold two errors and fix which one is reported: with i and an
    // unknown feature, the wrong type wins. In the case with nothing and hsv, both parameters are
    // reported, one line each.
    const std::vector<Case> cases = {
        {"updatefeature(db)", {"Function needs 2 parameters"}},
        {"updatefeature(db, \"hsv\", 3)", {"Function needs 2 parameters"}},
        {"updatefeature(nothing, hsv)",
         {"Parameter 1 (nothing) is an unknown variable",
          "Parameter 2 (hsv) is not of type 'string', use syntax \"...\""}},
        {"updatefeature(i, \"unknown\")", {notImageOrDatabase, "Function failed"}},
        {"updatefeature(db, \"unknown\")", {"Feature not found", "Function failed"}},
        {"x = updatefeature(db, \"hsv\")",
         {"Function does not return a value - function not executed"}},
        {"updatefeature(empty, \"hsv\")",
         {"Processing.. this could take some time", "Processing done"}},
        {"removefeature(i, \"hsv\")", {notImageOrDatabase, "Function failed"}},
        {"removefeature(empty, \"hsv\")", {"No images in database", "Function failed"}},
        {"segmentimage(i, \"unknown\")", {notImageOrDatabase, "Function failed"}},
        {"segmentimage(db, \"cut\")", {"Unknown segmentation method", "Function failed"}},
        {"segmentimage(empty, \"grid\")",
         {"Processing.. this could take some time", "Processing done"}},
        {"savefeature(img, \"lbp\")", {notDatabase, "Function failed"}},
        {"savefeature(empty, \"lbp\")", {"No images in database", "Function failed"}},
        {"savefeature(db, \"lbp\")", {"Feature not found in database", "Function failed"}},
        {"loadfeature(img, \"lbp\")", {notDatabase, "Function failed"}},
        {"loadfeature(empty, \"lbp\")", {"No images in database", "Function failed"}},
        {"loadfeature(db, \"unknown\")", {"Unknown feature", "Function failed"}},
        {"loadfeature(db, \"lbp\")", {"Loading features..", "Done"}},
        {"s = searchimage(img, img)", {notDatabase, "Function failed"}},
        {"s = searchimage(db, db)", {"Second parameter is not of type 'image'", "Function failed"}},
        {"s = searchimage(empty, img)", {"Database does not contain images", "Function failed"}},
        {"s = searchimage(db, img)", {"No features found to compare images with", "Function failed"}},
        {"searchimage(db, img)",
         {"Function returns a value, but no return variable given - function not executed"}},
        {"s = searchtags(empty, \"tree\")", {"Database does not contain images", "Function failed"}},
        {"s = searchtags(img, \"tree\")", {notDatabase, "Function failed"}},
        {"s = searchtags(db, tree)",
         {"Parameter 2 (tree) is not of type 'string', use syntax \"...\""}},
        {"i = searchtags(db, \"tree\")", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.command), c.messages) << c.command;
    EXPECT_EQ(Find("s"), nullptr);
    EXPECT_EQ(Find("x"), nullptr);
    EXPECT_NE(Find("i"), nullptr);
}

TEST_F(MainRoad, HelpTextsAndRegistrationOrder)
{
    struct Help {
        std::string name;
        Lines lines;
    };
    // The lines are compared exactly, including the trailing space in the text of updatefeature
    // and the 13 blanks that line up continued text.
    const std::vector<Help> helps = {
        {"loadimage",
         {"Name:        LoadImage", "Description: Loads an image into an 'image' variable",
          "Returns:     'image'", "Parameters:  1 - string"}},
        {"loaddatabase",
         {"Name:        LoadDatabase",
          "Description: Loads a directory with images into a 'database' variable",
          "Syntax:      a = loaddatabase(\"C:\\Directory\")", "Returns:     'database'",
          "Parameters:  1 - string"}},
        {"updatefeature",
         {"Name:        UpdateFeature",
          "Description: Calculates a feature for an 'image' or a 'database' and stores the",
          "             results in that variable. Feature arguments can be given as ",
          "             parameters 3..n.", "Syntax:      updatefeature(a, \"lbp\")",
          "Returns:     nothing", "Parameters:  1 - 'image' or 'database'", "             2 - string",
          "             3..n - integer"}},
        {"searchimage",
         {"Name:        SearchImage",
          "Description: Searches for an 'image' in a 'database' and stores the results",
          "             in an index variable, with the first image being the best match",
          "Syntax:      index = searchimage(database, image)", "Returns:     'databaseindex'",
          "Parameters:  1 - 'database'", "             2 - 'image'"}},
        {"loadfeature",
         {"Name:        LoadFeature",
          "Description: Loads a feature for a 'database' from local storage",
          "Syntax:      loadfeature(database, \"lbp\")", "Returns:     nothing",
          "Parameters:  1 - 'database'", "             2 - string"}},
        {"savefeature",
         {"Name:        SaveFeature", "Description: Saves a feature from a 'database' in local storage",
          "Syntax:      savefeature(database, \"lbp\")", "Returns:     nothing",
          "Parameters:  1 - 'database'", "             2 - string"}},
        {"searchtags",
         {"Name:        SearchTags",
          "Description: Searches for an 'image' in a 'database' and stores the results",
          "             in an index variable, with the first image being the best match",
          "Syntax:      index = searchtags(database, \"tree\")", "Returns:     'databaseindex'",
          "Parameters:  1 - 'database'", "             2 - 'string'"}},
        {"segmentimage",
         {"Name:        SegmentImage",
          "Description: Segments an 'image' or a images in a 'database' based on the given",
          "             segmentation method.", "Syntax:      SegmentImage(image, \"grid\")",
          "Returns:     nothing", "Parameters:  1 - 'image' or 'database'", "             2 - string"}},
        {"removefeature",
         {"Name:        RemoveFeature", "Description: Removes a feature from an 'image' or a 'database'",
          "Syntax:      RemoveFeature(image, \"lbp\")", "Returns:     nothing",
          "Parameters:  1 - 'image' or 'database'", "             2 - string"}},
    };
    for (const Help& help : helps)
        EXPECT_EQ(Run("help " + help.name), help.lines) << help.name;

    // These functions keep their places in the registration order; the
    // functions of other parts of the program fall in between.
    Lines ours;
    for (const std::string& line : Run("help")) {
        // Lines that start with a dash and a blank list a function; others give an empty name,
        // which matches none of the known ones.
        const std::string name = line.compare(0, 2, "- ") == 0 ? line.substr(2) : "";
        // The order of ours comes from the help output and not from this list, which only filters.
        // A name listed twice would also fail the comparison.
        for (const char* known : {"loadimage", "loaddatabase", "updatefeature", "searchimage",
                                  "loadfeature", "savefeature", "searchtags", "segmentimage",
                                  "executescript", "removefeature", "reset"})
            if (name == known)
                ours.push_back(name);
    }
    EXPECT_EQ(ours, (Lines{"loadimage", "loaddatabase", "updatefeature", "searchimage",
                           "loadfeature", "savefeature", "searchtags", "segmentimage",
                           "executescript", "removefeature", "reset"}));
}

} // namespace

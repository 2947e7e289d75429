#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "functions/function_segment_image.h"
#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "imaging/segment.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/string_list.h"
#include "interpreter/text.h"
#include "interpreter/var.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "ui/display_pictures.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The values of a vector, bit for bit (NaN-safe), or {-1} for no vector.
std::vector<unsigned long long> Bits(const TFeatureVector* vector)
{
    if (!vector)
        return {~0ull};
    std::vector<unsigned long long> bits(vector->GetLength());
    if (!bits.empty())
        std::memcpy(bits.data(), vector->GetData(), bits.size() * sizeof(double));
    return bits;
}

// One photo as one thread computes it: the segments from the detector and
// the tiling, the features from each segment's crop.
struct TReference {
    std::string problem;
    TImageColor picture;
    std::vector<TPixelRect> rects;  // grid, then sift squares
};

class DatabaseCommands : public ::testing::Test {
protected:
    // Photos of many sizes, with files that do not load among them, in
    // name order; `gone` names a photo removed after the scan.
    void MakePhotos(int count)
    {
        fs::create_directory(app.File("photos"));
        for (int i = 0; i < count; ++i) {
            const std::string file = Name(i);
            if (i % 37 == 5) {
                WriteFile(app.File(file), "not a picture\n");
            } else if (i == 61) {
                ASSERT_TRUE(SaveJpegClaimingSize(app.File(file), 60000, 60000));
            } else {
                TImageColor photo;
                FillPhotoLike(photo, 24 + (i * 7) % 61, 18 + (i * 5) % 47, unsigned(i + 1));
                ASSERT_TRUE(SaveColorImage(photo, app.File(file), 90));
            }
        }
        app.Run("db=loaddatabase(\"photos\")");
        gone = count / 2;
        fs::remove(app.File(Name(gone)));
    }

    static std::string Name(int i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "photos/p%03d.jpg", i);
        return name;
    }

    const TVarDatabase& Database() const
    {
        const auto* database =
            dynamic_cast<const TVarDatabase*>(app.Controller().GetVariables().FindVariable("db"));
        EXPECT_NE(database, nullptr);
        return *database;
    }

    // What a command over the database prints: its problems in the images'
    // order, the count after every 100th image when asked for.
    Lines Expected(const std::vector<TReference>& references, bool counts) const
    {
        Lines lines = {"Processing.. this could take some time"};
        for (size_t i = 0; i < references.size(); ++i) {
            if (!references[i].problem.empty())
                lines.push_back(references[i].problem);
            if (counts && (i + 1) % 100 == 0)
                lines.push_back(std::to_string(i + 1) + " images processed");
        }
        lines.push_back("Processing done");
        return lines;
    }

    std::vector<TReference> References() const
    {
        std::vector<TReference> references(Database().GetImageCount());
        for (size_t i = 0; i < references.size(); ++i) {
            TReference& reference = references[i];
            reference.problem = LoadPicture(Database().GetImage(i)->Filename(), reference.picture);
            const int width = reference.picture.GetWidth();
            const int height = reference.picture.GetHeight();
            TFunctionSegmentImage::GridRects(width, height, reference.rects);
            std::vector<TInterestPoint> points;
            TInterestPointsSift().Detect(reference.picture, points);
            for (const TInterestPoint& point : points) {
                TPixelRect rect;
                TFunctionSegmentImage::PlaceSquare(point.x, width, rect.x, rect.width);
                TFunctionSegmentImage::PlaceSquare(point.y, height, rect.y, rect.height);
                reference.rects.push_back(rect);
            }
        }
        return references;
    }

    ControllerFixture app;
    int gone = -1;
};

// Over a database, segmentimage and updatefeature print what they print one
// image at a time, in the images' order, and give every image, every grid
// tile and every sift square exactly the rectangle and the vector one thread
// computes from the segment's crop.
TEST_F(DatabaseCommands, EveryImageAndSegmentAsOneThreadComputesIt)
{
    MakePhotos(230);
    const std::vector<TReference> references = References();
    ASSERT_EQ(references.size(), 230u);
    EXPECT_EQ(app.Messages("segmentimage(db, \"grid\")"), Expected(references, false));
    EXPECT_EQ(app.Messages("segmentimage(db, \"sift\")"), Expected(references, false));
    EXPECT_EQ(app.Messages("updatefeature(db, \"hsv\")"), Expected(references, true));
    EXPECT_EQ(app.Messages("updatefeature(db, \"lbp\")"), Expected(references, true));

    TFeatureHsv hsv;
    TFeatureLbp lbp;
    size_t squares = 0;
    for (size_t i = 0; i < references.size(); ++i) {
        const TReference& reference = references[i];
        const TVarImage& image = *Database().GetImage(i);
        SCOPED_TRACE(image.Filename());
        const auto& segments = image.GetSegments()->segments;
        ASSERT_EQ(segments.size(), reference.rects.size());
        squares += segments.size() - 64;
        std::vector<const TImageSegment*> all = {image.GetImageSegment()};
        std::vector<TPixelRect> rects = {{0, 0, reference.picture.GetWidth(), reference.picture.GetHeight()}};
        for (size_t s = 0; s < segments.size(); ++s) {
            const auto* rect = dynamic_cast<const TImageSegmentRect*>(segments[s]);
            ASSERT_NE(rect, nullptr);
            const TPixelRect& expected = reference.rects[s];
            EXPECT_EQ((std::vector<int>{rect->GetX(), rect->GetY(), rect->GetWidth(), rect->GetHeight()}),
                      (std::vector<int>{expected.x, expected.y, expected.width, expected.height}))
                << "segment " << s;
            all.push_back(segments[s]);
            rects.push_back(expected);
        }
        const auto* whole = image.GetImageSegment();
        EXPECT_EQ(whole->GetWidth(), reference.picture.GetWidth());
        EXPECT_EQ(whole->GetHeight(), reference.picture.GetHeight());
        for (size_t s = 0; s < all.size(); ++s) {
            TImageColor crop;
            reference.picture.CropTo(crop, rects[s].x, rects[s].y, rects[s].width, rects[s].height);
            TImageGrayscale grey;
            crop.ToGrayscale(grey);
            TFeatureVector expectHsv;
            TFeatureVector expectLbp;
            hsv.ProcessColor(crop, expectHsv);
            lbp.ProcessGrayscale(grey, expectLbp);
            EXPECT_EQ(Bits(all[s]->GetFeatures()->Find("hsv")), Bits(&expectHsv)) << "segment " << s;
            EXPECT_EQ(Bits(all[s]->GetFeatures()->Find("lbp")), Bits(&expectLbp)) << "segment " << s;
        }
    }
    EXPECT_GT(squares, 200u) << "the photos should have sift squares to compare";
}

// A plug-in computes on the command's thread from pictures decoded on the
// workers: every image and segment gets what the plug-in gives the crop.
TEST_F(DatabaseCommands, PluginFeaturesAsOneThreadComputesThem)
{
    fs::copy_file(BS_PLUGIN_MEAN, app.File("FeatureMean.so"));
    app.Restart();
    MakePhotos(120);
    const std::vector<TReference> references = References();
    app.Run("segmentimage(db, \"grid\")");
    EXPECT_EQ(app.Messages("updatefeature(db, \"mean\")"), Expected(references, true));
    TFeaturePlugin mean(BS_PLUGIN_MEAN);
    ASSERT_TRUE(mean.IsValid());
    for (size_t i = 0; i < references.size(); ++i) {
        const TReference& reference = references[i];
        const TVarImage& image = *Database().GetImage(i);
        SCOPED_TRACE(image.Filename());
        const auto& segments = image.GetSegments()->segments;
        ASSERT_EQ(segments.size(), 64u);
        for (size_t s = 0; s <= segments.size(); ++s) {
            const TImageSegment* segment = s == 0 ? image.GetImageSegment() : segments[s - 1];
            const auto* rect = dynamic_cast<const TImageSegmentRect*>(segment);
            ASSERT_NE(rect, nullptr);
            TImageColor crop;
            reference.picture.CropTo(crop, rect->GetX(), rect->GetY(), rect->GetWidth(), rect->GetHeight());
            TImageGrayscale grey;
            crop.ToGrayscale(grey);
            TFeatureVector expected;
            mean.ProcessGrayscale(grey, expected);
            EXPECT_EQ(Bits(segment->GetFeatures()->Find("mean")), Bits(&expected)) << "segment " << s;
        }
    }
}

// The concept commands over a database tag what they tag image by image,
// whichever classifier (nearest neighbour and svm classify on the workers,
// the neural network on the command's thread), and count the segments
// they could not classify over all images.
TEST_F(DatabaseCommands, ConceptsOverADatabaseAsImageByImage)
{
    for (const char* folder : {"pos", "neg"}) {
        fs::create_directory(app.File(folder));
        for (int i = 0; i < 4; ++i) {
            TImageColor photo;
            FillPhotoLike(photo, 64, 48, unsigned(folder[0] == 'p' ? 100 + i : 200 + i));
            ASSERT_TRUE(SaveColorImage(photo, app.File(std::string(folder) + "/" + std::to_string(i) + ".jpg"), 90));
        }
        app.Run(std::string(folder) + "=loaddatabase(\"" + folder + "\")");
        app.Run(std::string("segmentimage(") + folder + ", \"grid\")");
        app.Run(std::string("updatefeature(") + folder + ", \"hsv\")");
    }
    MakePhotos(40);
    app.Run("segmentimage(db, \"grid\")");
    app.Run("updatefeature(db, \"hsv\")");
    // Sift squares after the feature: segments without a vector.
    app.Run("segmentimage(db, \"sift\")");
    for (const char* classifier : {"nearest", "svm", "neural"}) {
        SCOPED_TRACE(classifier);
        // Tags stay from one classifier to the next: each has its own.
        const std::string tag = std::string("t_") + classifier;
        app.Run(std::string("cl = createclassifier(\"") + classifier + "\")");
        app.Run("c = learnvisualconcept(pos, neg, cl)");
        const Lines located = app.Messages("findvisualconceptlocations(db, c, \"" + tag + "\")");
        const Lines tagged = app.Messages("updatevisualconcepttags(db, c, \"" + tag + "\")");
        size_t unclassified = 0;
        size_t found = 0;
        size_t segmentCount = 0;
        for (size_t i = 0; i < Database().GetImageCount(); ++i) {
            const TVarImage& image = *Database().GetImage(i);
            SCOPED_TRACE(image.Filename());
            // The same segments (and vectors) on an image of its own.
            app.Run("one = loadimage(\"" + Name(0) + "\")");
            auto& own = image.GetSegments()->segments;
            auto* alone = dynamic_cast<TVarImage*>(app.Controller().GetVariables().FindVariable("one"));
            ASSERT_NE(alone, nullptr);
            alone->GetSegments()->Assign(*image.GetSegments());
            for (size_t s = 0; s < own.size(); ++s)
                alone->GetSegments()->segments[s]->CopyFrom(*own[s]);
            app.Run("findvisualconceptlocations(one, c, \"" + tag + "\")");
            bool present = false;
            for (size_t s = 0; s < own.size(); ++s) {
                EXPECT_EQ(own[s]->GetTag(), alone->GetSegments()->segments[s]->GetTag()) << "segment " << s;
                present = present || own[s]->GetTag() == tag;
                found += own[s]->GetTag() == tag ? 1 : 0;
                ++segmentCount;
                unclassified += own[s]->GetFeatures()->Find("hsv") ? 0 : 1;
            }
            const auto& tags = image.GetTags()->lines;
            EXPECT_EQ(std::count(tags.begin(), tags.end(), tag), present ? 1 : 0);
        }
        ASSERT_GT(unclassified, 0u);
        // Both answers occur, so that a verdict given to the wrong segment
        // shows.
        EXPECT_GT(found, 0u);
        EXPECT_LT(found + unclassified, segmentCount);
        const Lines expected = {FormatString("%d segments lack a feature of the concept or have vectors of another "
                                             "length; they were taken as not showing it",
                                             static_cast<int>(unclassified))};
        EXPECT_EQ(located, expected);
        EXPECT_EQ(tagged, expected);
        app.Run("updatevisualconcepttags(db, c, \"" + tag + "\")");
        for (size_t i = 0; i < Database().GetImageCount(); ++i) {
            const auto& tags = Database().GetImage(i)->GetTags()->lines;
            EXPECT_LE(std::count(tags.begin(), tags.end(), tag), 1) << "tagged twice";
        }
    }
}

}  // namespace

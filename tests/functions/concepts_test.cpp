#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "classifiers/classifier.h"
#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "imaging/segment.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/var.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "variables/var_classifier.h"
#include "variables/var_database.h"
#include "variables/var_image.h"
#include "variables/var_visual_concept.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The full output of segmentimage or updatefeature on a database: one pair of lines per command,
// not per image.
const Lines kProcessing = {"Processing.. this could take some time", "Processing done"};
// Printed by the find and update commands when the concept's GetClassifier() is null. The tests
// add the "Function failed" line where they use it.
const std::string kNoClassifier =
    "The visual concept has no classifier (never learned, made by an assignment, or its "
    "classifier variable was deleted or given a new classifier): learn it again";
// Printed when the concept does have a classifier but the lengths differ, for example 512 values
// in the concept against training samples of 256.
const std::string kOtherLength =
    "The visual concept's classifier was trained on samples of another length: learn the "
    "concept again";

// The ASSERT needs a function returning void, which a constructor is not, so the check sits in
// this helper. A fatal failure while the fixture is being built keeps the test body from running.
void WriteSolid(const std::string& path, int size, unsigned char r, unsigned char g,
                unsigned char b)
{
    TImageColor picture;
    FillSolid(picture, size, size, r, g, b);
    ASSERT_TRUE(SaveColorImage(picture, path)) << path;
}

// A 64 x 64 picture: the left half red, the right half blue.
void WriteRedLeftBlueRight(const std::string& path)
{
    // The whole picture is made blue first, then the left half is painted over. The border at x =
    // 32 is also a border of the 8 x 8 grid, whose cells are 8 pixels wide, so no segment holds
    // both colours.
    TImageColor picture;
    FillSolid(picture, 64, 64, 20, 30, 210);
    for (int y = 0; y < 64; ++y) {
        // Rows are GetStride() bytes apart, which can be more than 3 * 64 if rows are padded.
        unsigned char* row = picture.GetData() + y * picture.GetStride();
        for (int x = 0; x < 32; ++x) {
            // Three bytes per pixel, red first: x = 31 writes bytes 93 to 95 of the row, the last
            // ones of the left half.
            row[3 * x] = 215;
            row[3 * x + 1] = 25;
            row[3 * x + 2] = 20;
        }
    }
    ASSERT_TRUE(SaveColorImage(picture, path)) << path;
}

// The program with a database of three reddish pictures ("pos"), one of two
// bluish pictures ("neg"), both cut into an 8 x 8 grid with "hsv" on every
// segment, and a picture whose left half is red ("mixed", segmented and
// with "hsv" likewise).
class Concepts : public ::testing::Test {
protected:
    // The directories must exist before pictures are saved into them. mixed.jpg stays outside
    // both, because LoadAll expects exactly 3 and 2 images there. Its red (215, 25, 20) and blue
    // (20, 30, 210) are close to the training colours but equal to none of them, so the
    // classifiers have to generalise.
    Concepts()
    {
        fs::create_directory(app.File("pos"));
        fs::create_directory(app.File("neg"));
        WriteSolid(app.File("pos/p1.jpg"), 64, 220, 30, 20);
        WriteSolid(app.File("pos/p2.jpg"), 64, 200, 50, 40);
        WriteSolid(app.File("pos/p3.jpg"), 64, 240, 20, 60);
        WriteSolid(app.File("neg/n1.jpg"), 64, 30, 40, 220);
        WriteSolid(app.File("neg/n2.jpg"), 64, 50, 60, 190);
        WriteRedLeftBlueRight(app.File("mixed.jpg"));
    }

    // The messages of one command, without its echo line.
    Lines Run(const std::string& command) { return app.Messages(command); }

    // Grid segments and features; a database reports its progress, an
    // image does not.
    void Prepare(const std::string& variable, const std::string& features = "hsv")
    {
        // Get gives null for anything but a database, so an image is expected to print nothing.
        // The variable must already exist: an unknown name would be treated as an image here.
        const Lines expected = Get<TVarDatabase>(variable) ? kProcessing : Lines{};
        // Features are stored on the segments, so the grid has to be made before any feature is
        // computed.
        ASSERT_EQ(Run("segmentimage(" + variable + ", \"grid\")"), expected);
        // The features argument is only searched for these words. They are computed in the order
        // of this list, however the argument is written, and the tests that expect "hsv" before
        // "lbp" rely on that.
        for (const char* feature : {"hsv", "lbp"}) {
            if (features.find(feature) != std::string::npos) {
                ASSERT_EQ(Run("updatefeature(" + variable + ", \"" + feature + "\")"), expected);
            }
        }
    }

    // Loads the three variables most tests work on and prepares them with the same features. A
    // failed ASSERT leaves only the function it stands in, so after a failure here the calling
    // test still goes on and may report further failures.
    void LoadAll(const std::string& features = "hsv")
    {
        ASSERT_EQ(Run("pos = loaddatabase(\"" + app.File("pos") + "\")"),
                  (Lines{"Scanning..", "Database contains 3 images"}));
        ASSERT_EQ(Run("neg = loaddatabase(\"" + app.File("neg") + "\")"),
                  (Lines{"Scanning..", "Database contains 2 images"}));
        ASSERT_EQ(Run("mixed = loadimage(\"" + app.File("mixed.jpg") + "\")"), Lines{});
        Prepare("pos", features);
        Prepare("neg", features);
        Prepare("mixed", features);
    }

    // Null when no variable has that name. Look a variable up again after a command that assigns
    // or removes its name, since the object behind the pointer may have been replaced.
    TVar* Find(const std::string& name) const
    {
        return app.Controller().GetVariables().FindVariable(name);
    }
    // Null both when the variable is missing and when it has another type, because a dynamic_cast
    // of null is null. A test that must tell the two apart needs Find.
    template <class T>
    T* Get(const std::string& name) const
    {
        return dynamic_cast<T*>(Find(name));
    }
    // A missing variable gives a text naming it instead of a null access, so the failed comparison
    // shows what went wrong.
    std::string Description(const std::string& name) const
    {
        const TVar* variable = Find(name);
        return variable ? variable->GetDescription() : "(no variable " + name + ")";
    }
    // Returns the very object the variable holds. Comparing it with a concept's GetClassifier()
    // therefore tests that the two share one classifier, not merely that they have equal ones.
    TClassifier* ClassifierOf(const std::string& name) const
    {
        const auto* variable = Get<TVarClassifier>(name);
        return variable ? variable->GetClassifier() : nullptr;
    }

    // The segments' tags of an image variable, in segment order.
    std::vector<std::string> Tags(const TVarImage& image) const
    {
        // The image must have a segment list, as the pointer is followed without a check. A list
        // with no segments gives an empty result.
        std::vector<std::string> tags;
        for (const TImageSegment* segment : image.GetSegments()->segments)
            tags.push_back(segment->GetTag());
        return tags;
    }
    // The tags of the 8 x 8 grid of the mixed picture when the left half
    // shows the concept.
    static std::vector<std::string> LeftHalf(const std::string& tag)
    {
        // Segments run row by row, so entry 8 * r + k is column k of row r: 0 to 3 carry the tag,
        // 4 to 7 are empty, 8 to 11 carry it again. With an empty tag the result is 64 empty
        // strings.
        std::vector<std::string> tags;
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k)
                tags.push_back(k < 4 ? tag : "");
        return tags;
    }

    // Being a member, it is constructed before the constructor body that calls app.File, and each
    // test gets its own.
    ControllerFixture app;
};

// The type word is accepted in any of the spellings tried, whatever its case. The settings show
// the defaults, since nothing has changed them yet.
TEST_F(Concepts, CreateClassifierMakesEachKindWithItsDefaultSettings)
{
    // settings is the complete output of getclassifiersetting, including the count line with its
    // trailing space. That line says "setting" for 0 and 3 as well.
    struct Case {
        std::string word;
        std::string description;
        Lines settings;
    };
    const std::vector<Case> cases = {
        {"svm", "Support vector machine, kernel: rbf", {"1 setting available: ", "kernel = rbf"}},
        {"SVM", "Support vector machine, kernel: rbf", {"1 setting available: ", "kernel = rbf"}},
        {"neural",
         "Neural network",
         {"3 setting available: ", "hiddenlayers = 1", "maxerror = 0.0000001",
          "maxiterations = 1000"}},
        {"Nearest", "Nearest neighbor", {"0 setting available: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Every pass assigns over the cl of the pass before. No replacement message is expected,
        // because the destination keeps the variable type 'classifier' even when the kind of
        // classifier changes.
        EXPECT_EQ(Run("cl = createclassifier(\"" + c.word + "\")"), Lines{});
        const auto* variable = Get<TVarClassifier>("cl");
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->GetType(), "classifier");
        EXPECT_NE(variable->GetClassifier(), nullptr);
        EXPECT_EQ(variable->GetDescription(), c.description);
        EXPECT_EQ(Run("getclassifiersetting(cl)"), c.settings);
        // An empty key lists all settings, just as leaving the key out does.
        EXPECT_EQ(Run("getclassifiersetting(cl, \"\")"), c.settings);
    }
    // Unquoted, the parser lower-cases the word first.
    EXPECT_EQ(Run("cl = createclassifier(\"nearest\")"), Lines{});
    // The parameter check rejects this before the function runs, so the nearest neighbor
    // classifier made just above survives. A function that runs and fails removes its destination
    // instead, as the next test shows.
    EXPECT_EQ(Run("cl = createclassifier(svm)"),
              (Lines{"Parameter 1 (svm) is not of type 'string', use syntax \"...\""}));
    EXPECT_EQ(Description("cl"), "Nearest neighbor");
}

// The type has to be one of the known words: "Nearest" works, but "NearestNeighbor" does not,
// although the description reads "Nearest neighbor".
TEST_F(Concepts, UnknownClassifierTypeRemovesTheDestination)
{
    EXPECT_EQ(Run("cl = createclassifier(\"NearestNeighbor\")"),
              (Lines{"Unknown classifier type", "Function failed"}));
    EXPECT_EQ(Find("cl"), nullptr);
    // Also an existing classifier variable of that name goes.
    Run("cl = createclassifier(\"svm\")");
    ASSERT_NE(Find("cl"), nullptr);
    EXPECT_EQ(Run("cl = createclassifier(\"\")"),
              (Lines{"Unknown classifier type", "Function failed"}));
    EXPECT_EQ(Find("cl"), nullptr);
    // Without a destination the function is never started, hence no "Function failed" line.
    EXPECT_EQ(Run("createclassifier(\"svm\")"),
              (Lines{"Function returns a value, but no return variable given - function not "
                     "executed"}));
}

// Uses one classifier with a setting, one without any, and an image as a wrong parameter type.
TEST_F(Concepts, SettingsAreReadAndChangedByKey)
{
    Run("cl = createclassifier(\"svm\")");
    Run("nb = createclassifier(\"nearest\")");
    Run("img = loadimage(\"" + app.File("mixed.jpg") + "\")");

    // Neither key nor value depends on case: "Kernel" finds kernel, and "LINEAR" is stored and
    // shown as linear.
    EXPECT_EQ(Run("setclassifiersetting(cl, \"Kernel\", \"LINEAR\")"), Lines{});
    EXPECT_EQ(Description("cl"), "Support vector machine, kernel: linear");
    EXPECT_EQ(Run("getclassifiersetting(cl, \"kernel\")"), (Lines{"kernel = linear"}));
    // A key the classifier lacks is printed with an empty value.
    EXPECT_EQ(Run("getclassifiersetting(cl, \"maxerror\")"), (Lines{"maxerror = "}));

    // "Function failed" appears only where the function itself ran and refused. Wrong parameter
    // counts, unknown variables and unquoted strings are caught before that, and one command can
    // report several of them, as the one with none and kernel does.
    const std::vector<std::pair<std::string, Lines>> failures = {
        {"setclassifiersetting(nb, \"kernel\", \"rbf\")",
         {"Setting 'kernel' does not exist", "Function failed"}},
        {"setclassifiersetting(cl, \"degree\", \"3\")",
         {"Setting 'degree' does not exist", "Function failed"}},
        {"setclassifiersetting(img, \"kernel\", \"rbf\")",
         {"Parameter 1 is not of type 'classifier'", "Function failed"}},
        {"getclassifiersetting(img)",
         {"Parameter 1 is not of type 'classifier'", "Function failed"}},
        {"setclassifiersetting(none, kernel, \"rbf\")",
         {"Parameter 1 (none) is an unknown variable",
          "Parameter 2 (kernel) is not of type 'string', use syntax \"...\""}},
        {"getclassifiersetting(cl, \"a\", \"b\")", {"Function needs 1 to 2 parameters"}},
        {"setclassifiersetting(cl, \"kernel\")", {"Function needs 3 parameters"}},
        {"x = setclassifiersetting(cl, \"kernel\", \"rbf\")",
         {"Function does not return a value - function not executed"}},
        {"help setclassifiersetting", {"No help available for this function"}},
        {"help getclassifiersetting", {"No help available for this function"}},
    };
    for (const auto& [command, expected] : failures)
        EXPECT_EQ(Run(command), expected) << command;
    // Several of the commands above name cl and would set its kernel to rbf or add a setting.
    // Finding linear here shows that none of them had an effect, and the missing x that no
    // destination was created.
    EXPECT_EQ(Find("x"), nullptr);
    EXPECT_EQ(Description("cl"), "Support vector machine, kernel: linear");
}

// Assignment carries over the kind of classifier but not its settings: the copy of a linear SVM
// starts with the default rbf kernel again.
TEST_F(Concepts, AssignmentGivesAFreshClassifierOfTheSameKind)
{
    Run("cl = createclassifier(\"svm\")");
    Run("setclassifiersetting(cl, \"kernel\", \"linear\")");
    const TClassifier* original = ClassifierOf("cl");

    EXPECT_EQ(Run("cl2 = cl"), Lines{});
    EXPECT_EQ(Description("cl2"), "Support vector machine, kernel: rbf");
    // The copy has its own object while the source keeps the one it had, with its changed setting.
    EXPECT_NE(ClassifierOf("cl2"), original);
    EXPECT_EQ(ClassifierOf("cl"), original);
    EXPECT_EQ(Description("cl"), "Support vector machine, kernel: linear");

    // Assigning a classifier to itself also makes a fresh one, so the linear kernel is lost. Only
    // null is checked for the pointer: a new object can get the address of a deleted one, so
    // comparing addresses would prove nothing.
    EXPECT_EQ(Run("cl = cl"), Lines{});
    EXPECT_EQ(Description("cl"), "Support vector machine, kernel: rbf");
    EXPECT_NE(ClassifierOf("cl"), nullptr);
}

// The texts are compared line by line, including the indentation of continued lines. Adjacent
// literals without a comma form one output line, so dropping or adding a comma changes the number
// of lines expected.
TEST_F(Concepts, HelpTexts)
{
    EXPECT_EQ(Run("help createclassifier"),
              (Lines{"Name:        CreateClassifier",
                     "Description: Creates 'classifier' variable of a given type",
                     "Syntax:      classifier = createclassifier(\"neural\")",
                     "Returns:     'classifier'", "Parameters:  1 - string"}));
    EXPECT_EQ(Run("help learnvisualconcept"),
              (Lines{"Name:        LearnVisualConcept",
                     "Description: Learns a visual concept from two 'database' variables, with",
                     "             positive and negative examples, and applying a classifier to "
                     "them",
                     "Syntax:      concept = learnvisualconcept(positives, negatives, classifier)",
                     "Returns:     'visualconcept'", "Parameters:  1 - 'database'",
                     "             2 - 'database'", "             3 - 'classifier'"}));
    EXPECT_EQ(Run("help findvisualconceptlocations"),
              (Lines{"Name:        FindVisualConceptLocations",
                     "Description: Locates a 'visualconcept' in segments of an 'image'",
                     "Syntax:      findvisualconceptlocations(image, concept, \"tree\")",
                     "Parameters:  1 - 'image'", "             2 - 'visualconcept'",
                     "             3 - tag"}));
    EXPECT_EQ(Run("help updatevisualconcepttags"),
              (Lines{"Name:        UpdateVisualConceptTags",
                     "Description: Adds tags to 'database' if a 'concept' is found in the image",
                     "Syntax:      updatevisualconcepttags(db, concept, \"tree\")",
                     "Returns:     nothing"}));
    EXPECT_EQ(Run("help displayvisualconceptlocations"),
              (Lines{"Name:        DisplayVisualConceptLocations",
                     "Description: Displays 'visualconceptlocations' in an 'image'",
                     "Syntax:      displayvisualconceptlocations(image, locations)",
                     "Returns:     nothing", "Parameters:  1 - 'image'",
                     "Parameters:  2 - 'visualconceptlocations'"}));
}

// Takes each kind of classifier through learning and locating on the same pictures. cl is created
// anew in every pass, so the sample counts start from zero and stay at 192 and 128 rather than
// adding up.
TEST_F(Concepts, LearnedConceptLocatesTheRedHalf)
{
    LoadAll();
    for (const char* kind : {"nearest", "svm", "neural"}) {
        SCOPED_TRACE(kind);
        Run(std::string("cl = createclassifier(\"") + kind + "\")");
        EXPECT_EQ(Run("red = learnvisualconcept(pos, neg, cl)"), Lines{});
        const auto* concept = Get<TVarVisualConcept>("red");
        ASSERT_NE(concept, nullptr);
        EXPECT_EQ(concept->GetDescription(), "visualconcept");
        EXPECT_EQ(concept->GetFeatureNames()->lines, (Lines{"hsv"}));
        EXPECT_EQ(concept->GetFeatureLength(), 256);
        // The concept refers to the classifier held by cl; it does not get one of its own.
        EXPECT_EQ(concept->GetClassifier(), ClassifierOf("cl"));
        // One sample per segment: 3 x 64 positive, 2 x 64 negative.
        ASSERT_NE(ClassifierOf("cl"), nullptr);
        EXPECT_EQ(ClassifierOf("cl")->GetPositives().items.size(), 192u);
        EXPECT_EQ(ClassifierOf("cl")->GetNegatives().items.size(), 128u);

        // The tag keeps the case typed in its quotes only up to the function.
        EXPECT_EQ(Run("findvisualconceptlocations(mixed, red, \"Red\")"), Lines{});
        EXPECT_EQ(Tags(*Get<TVarImage>("mixed")), LeftHalf("red"));
        // A new run rewrites every tag.
        EXPECT_EQ(Run("findvisualconceptlocations(mixed, red, \"warm\")"), Lines{});
        EXPECT_EQ(Tags(*Get<TVarImage>("mixed")), LeftHalf("warm"));
        // An empty tag is allowed and clears the segments: those showing the concept get the empty
        // tag, the others are emptied anyway.
        EXPECT_EQ(Run("findvisualconceptlocations(mixed, red, \"\")"), Lines{});
        EXPECT_EQ(Tags(*Get<TVarImage>("mixed")), LeftHalf(""));
    }
    // Over a database: every segment of every image.
    EXPECT_EQ(Run("findvisualconceptlocations(neg, red, \"red\")"), Lines{});
    EXPECT_EQ(Run("findvisualconceptlocations(pos, red, \"red\")"), Lines{});
    for (const auto& image : Get<TVarDatabase>("neg")->GetImages())
        EXPECT_EQ(Tags(*image), std::vector<std::string>(64, ""));
    for (const auto& image : Get<TVarDatabase>("pos")->GetImages())
        EXPECT_EQ(Tags(*image), std::vector<std::string>(64, "red"));
}

// Samples collect in the classifier, not in the concept. Learning twice with cl gives 2 x 192 =
// 384 positives and 2 x 128 = 256 negatives, even though the samples are the same ones again.
TEST_F(Concepts, LearningAgainAddsToTheSamplesAndReplacesTheConcept)
{
    LoadAll("hsv lbp");
    Run("cl = createclassifier(\"nearest\")");
    Run("other = createclassifier(\"nearest\")");
    ASSERT_EQ(Run("a = learnvisualconcept(pos, neg, cl)"), Lines{});
    ASSERT_EQ(Run("b = learnvisualconcept(pos, neg, cl)"), Lines{});
    EXPECT_EQ(ClassifierOf("cl")->GetPositives().items.size(), 384u);
    EXPECT_EQ(ClassifierOf("cl")->GetNegatives().items.size(), 256u);
    // Both concepts share the one classifier.
    EXPECT_EQ(Get<TVarVisualConcept>("a")->GetClassifier(), ClassifierOf("cl"));
    EXPECT_EQ(Get<TVarVisualConcept>("b")->GetClassifier(), ClassifierOf("cl"));
    EXPECT_EQ(Get<TVarVisualConcept>("a")->GetFeatureNames()->lines, (Lines{"hsv", "lbp"}));
    const int32_t length = Get<TVarVisualConcept>("a")->GetFeatureLength();
    EXPECT_GT(length, 256);

    // Learning into an existing concept replaces its classifier reference.
    ASSERT_EQ(Run("b = learnvisualconcept(pos, neg, other)"), Lines{});
    // Learning into b moves it from cl to other and leaves cl and the concept a untouched.
    EXPECT_EQ(Get<TVarVisualConcept>("b")->GetClassifier(), ClassifierOf("other"));
    EXPECT_EQ(Get<TVarVisualConcept>("b")->GetFeatureLength(), length);

    // Deleting a concept leaves the classifier to its variable and the other
    // concept.
    Run("b = loadimage(\"" + app.File("mixed.jpg") + "\")");
    // Null because b is now an image, so the concept that was there is gone. other must still hold
    // its 192 positives, and a must still work with cl.
    EXPECT_EQ(Get<TVarVisualConcept>("b"), nullptr);
    EXPECT_EQ(ClassifierOf("other")->GetPositives().items.size(), 192u);
    EXPECT_EQ(Run("findvisualconceptlocations(mixed, a, \"red\")"), Lines{});
    EXPECT_EQ(Tags(*Get<TVarImage>("mixed")), LeftHalf("red"));
}

// The features of a concept are those present in both databases, in the order of the positives.
// Here the shared set changes step by step from "hsv" alone to nothing and then to both.
TEST_F(Concepts, ConceptFeaturesAreThoseBothFirstSegmentsCarry)
{
    LoadAll("hsv");
    // The negatives get "lbp" too, the positives only have "hsv".
    ASSERT_EQ(Run("updatefeature(neg, \"lbp\")"), kProcessing);
    Run("cl = createclassifier(\"nearest\")");
    ASSERT_EQ(Run("c = learnvisualconcept(pos, neg, cl)"), Lines{});
    // "lbp" is left out because only the negatives have it, so the length stays at the 256 values
    // of "hsv".
    EXPECT_EQ(Get<TVarVisualConcept>("c")->GetFeatureNames()->lines, (Lines{"hsv"}));
    EXPECT_EQ(Get<TVarVisualConcept>("c")->GetFeatureLength(), 256);

    // Nothing in common: refused before the classifier is touched.
    ASSERT_EQ(Run("removefeature(neg, \"hsv\")"), Lines{});
    // At this point pos has only "hsv" and neg only "lbp". The classifier must stay empty after
    // the refusal, because it is used again below for samples of another length.
    Run("fresh = createclassifier(\"svm\")");
    EXPECT_EQ(Run("d = learnvisualconcept(pos, neg, fresh)"),
              (Lines{"The first images of the two databases share no feature with values; "
                     "compute a feature for both first",
                     "Function failed"}));
    EXPECT_EQ(Find("d"), nullptr);
    EXPECT_TRUE(ClassifierOf("fresh")->GetPositives().items.empty());

    // Both now carry both features, the negatives "lbp" first: the
    // concept follows the positives' order. The classifier that holds
    // samples of 256 values is not mixed with samples of 512.
    ASSERT_EQ(Run("updatefeature(pos, \"lbp\")"), kProcessing);
    ASSERT_EQ(Run("updatefeature(neg, \"hsv\")"), kProcessing);
    // cl already holds samples from learning c with "hsv" alone. The sample length is fixed by
    // what a classifier holds, so 256 values cannot be joined by 256 + 256 = 512. The still empty
    // fresh accepts them.
    EXPECT_EQ(Run("d = learnvisualconcept(pos, neg, cl)"),
              (Lines{"The classifier holds samples of 256 values, this concept's have 512; "
                     "create a new classifier for it",
                     "Function failed"}));
    ASSERT_EQ(Run("d = learnvisualconcept(pos, neg, fresh)"), Lines{});
    EXPECT_EQ(Get<TVarVisualConcept>("d")->GetFeatureNames()->lines, (Lines{"hsv", "lbp"}));
    EXPECT_EQ(Get<TVarVisualConcept>("d")->GetFeatureLength(), 512);
    // The refused attempt added nothing: these are the 3 x 64 positives from learning c.
    EXPECT_EQ(ClassifierOf("cl")->GetPositives().items.size(), 192u);
}

// Unusable segments are skipped with a message, and learning still succeeds with what is left.
TEST_F(Concepts, SegmentsWithoutTheConceptFeaturesGiveNoSample)
{
    LoadAll();
    // Only the first segment of each positive image keeps its "hsv"; one
    // negative segment has a vector of another length.
    for (const auto& image : Get<TVarDatabase>("pos")->GetImages()) {
        // Clearing starts at segment 1 because the concept's features are read from a first
        // segment. Emptying that one too would leave no shared feature, and learning would be
        // refused.
        const auto& segments = image->GetSegments()->segments;
        for (size_t i = 1; i < segments.size(); ++i)
            segments[i]->GetFeatures()->Clear();
    }
    // A segment of the second image, away from the first segment that determines the features. Its
    // vector is still there but has 3 values instead of 256.
    TImageSegment* odd = Get<TVarDatabase>("neg")->GetImage(1)->GetSegments()->segments[5];
    odd->GetFeatures()->items[0]->SetLength(3);
    Run("cl = createclassifier(\"svm\")");
    // 3 x 63 = 189 emptied positives and one negative of the wrong length make 190. That leaves 3
    // positives and 128 - 1 = 127 negatives. There is no "Function failed" line, and the concept
    // is usable.
    EXPECT_EQ(Run("red = learnvisualconcept(pos, neg, cl)"),
              (Lines{"190 segments lack a feature of the concept or have vectors of another "
                     "length; they give no sample"}));
    EXPECT_EQ(ClassifierOf("cl")->GetPositives().items.size(), 3u);
    EXPECT_EQ(ClassifierOf("cl")->GetNegatives().items.size(), 127u);
    EXPECT_EQ(Run("findvisualconceptlocations(mixed, red, \"red\")"), Lines{});
    EXPECT_EQ(Tags(*Get<TVarImage>("mixed")), LeftHalf("red"));
}

// The SVM library's warnings stand in the output pane: here every negative
// segment gives no sample, and the library trains on one class.
TEST_F(Concepts, SvmWarningsReachTheOutputPane)
{
    LoadAll();
    for (const auto& image : Get<TVarDatabase>("neg")->GetImages())
        for (TImageSegment* segment : image->GetSegments()->segments)
            segment->GetFeatures()->items[0]->SetLength(3);
    Run("cl = createclassifier(\"svm\")");
    EXPECT_EQ(Run("red = learnvisualconcept(pos, neg, cl)"),
              (Lines{"WARNING: training data in only one class. See README for details.",
                     "128 segments lack a feature of the concept or have vectors of another "
                     "length; they give no sample"}));
}

// none is a database without images, and raw holds the pictures of pos without segments.
TEST_F(Concepts, LearnRefusesWhatItCannotLearnFrom)
{
    LoadAll();
    fs::create_directory(app.File("empty"));
    Run("none = loaddatabase(\"" + app.File("empty") + "\")");
    Run("raw = loaddatabase(\"" + app.File("pos") + "\")");
    Run("cl = createclassifier(\"nearest\")");
    // Most commands have a single wrong argument, so the message shows which check caught it. With
    // none given twice, only the first database is reported, since the function stops at its first
    // complaint.
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"c = learnvisualconcept(mixed, neg, cl)", {"First parameter is not of type 'database'"}},
        {"c = learnvisualconcept(pos, mixed, cl)", {"Second parameter is not of type 'database'"}},
        {"c = learnvisualconcept(pos, neg, pos)", {"Third parameter is not of type 'classifier'"}},
        {"c = learnvisualconcept(none, none, cl)", {"First database does not contain images"}},
        {"c = learnvisualconcept(pos, none, cl)", {"Second database does not contain images"}},
        {"c = learnvisualconcept(raw, neg, cl)", {"Images in first database are not segmented"}},
        {"c = learnvisualconcept(pos, raw, cl)", {"Images in second database are not segmented"}},
    };
    for (const auto& [command, message] : cases) {
        // Every refusal comes from the function itself and so ends with the same line, added here
        // instead of in each case.
        Lines expected = message;
        expected.push_back("Function failed");
        EXPECT_EQ(Run(command), expected) << command;
        EXPECT_EQ(Find("c"), nullptr) << command;
    }
    // All checks come before the first sample is added, so no refused command left anything in cl.
    EXPECT_TRUE(ClassifierOf("cl")->GetPositives().items.empty());
    EXPECT_EQ(Run("c = learnvisualconcept(pos, neg, nothing)"),
              (Lines{"Parameter 3 (nothing) is an unknown variable"}));
    EXPECT_EQ(Run("learnvisualconcept(pos, neg, cl)"),
              (Lines{"Function returns a value, but no return variable given - function not "
                     "executed"}));
    EXPECT_EQ(Run("c = learnvisualconcept(pos, neg)"), (Lines{"Function needs 3 parameters"}));
    // An existing concept is removed by a failed learn, like any destination.
    ASSERT_EQ(Run("c = learnvisualconcept(pos, neg, cl)"), Lines{});
    EXPECT_EQ(Run("c = learnvisualconcept(pos, none, cl)"),
              (Lines{"Second database does not contain images", "Function failed"}));
    EXPECT_EQ(Find("c"), nullptr);
}

// The features and their length are copied, but the classifier reference is not: a new variable
// ends up without one, and an existing concept keeps its own.
TEST_F(Concepts, ConceptAssignmentCopiesEverythingButTheClassifier)
{
    LoadAll();
    Run("cl = createclassifier(\"nearest\")");
    Run("cl2 = createclassifier(\"nearest\")");
    ASSERT_EQ(Run("a = learnvisualconcept(pos, neg, cl)"), Lines{});
    ASSERT_EQ(Run("b = learnvisualconcept(pos, neg, cl2)"), Lines{});

    EXPECT_EQ(Run("c = a"), Lines{});
    const auto* c = Get<TVarVisualConcept>("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetFeatureNames()->lines, (Lines{"hsv"}));
    EXPECT_EQ(c->GetFeatureLength(), 256);
    EXPECT_EQ(c->GetClassifier(), nullptr);
    // c has everything except a classifier, so both commands that would have to classify refuse
    // it.
    EXPECT_EQ(Run("findvisualconceptlocations(mixed, c, \"red\")"),
              (Lines{kNoClassifier, "Function failed"}));
    EXPECT_EQ(Run("updatevisualconcepttags(pos, c, \"red\")"),
              (Lines{kNoClassifier, "Function failed"}));

    // b takes over the features of a but keeps referring to cl2. That combination works only while
    // both concepts have the same sample length, which the next test looks at.
    EXPECT_EQ(Run("b = a"), Lines{});
    EXPECT_EQ(Get<TVarVisualConcept>("b")->GetClassifier(), ClassifierOf("cl2"));
    // Self-assignment must not lose anything: a copy that cleared the destination's feature names
    // before reading the source would leave the list empty here.
    EXPECT_EQ(Run("a = a"), Lines{});
    EXPECT_EQ(Get<TVarVisualConcept>("a")->GetClassifier(), ClassifierOf("cl"));
    EXPECT_EQ(Get<TVarVisualConcept>("a")->GetFeatureNames()->lines, (Lines{"hsv"}));
    EXPECT_EQ(Get<TVarVisualConcept>("a")->GetFeatureLength(), 256);
}

// Builds a concept whose features no longer match its classifier, which assignment makes possible
// because it leaves the reference alone.
TEST_F(Concepts, ConceptOfOtherFeaturesThanItsClassifierIsRefused)
{
    LoadAll("hsv lbp");
    Run("cl = createclassifier(\"nearest\")");
    Run("cl2 = createclassifier(\"nearest\")");
    ASSERT_EQ(Run("both = learnvisualconcept(pos, neg, cl)"), Lines{});
    // Without "lbp" on the negatives only "hsv" is shared, so cl2 is trained on 256 values, while
    // both was learned with 512.
    ASSERT_EQ(Run("removefeature(neg, \"lbp\")"), Lines{});
    ASSERT_EQ(Run("hsv = learnvisualconcept(pos, neg, cl2)"), Lines{});
    // hsv keeps cl2, trained on 256 values, but now names hsv and lbp.
    EXPECT_EQ(Run("hsv = both"), Lines{});
    // The lengths are compared before classifying, so the command fails as a whole instead of
    // giving the classifier vectors of the wrong length.
    EXPECT_EQ(Run("findvisualconceptlocations(mixed, hsv, \"red\")"),
              (Lines{kOtherLength, "Function failed"}));
}

// A concept does not own its classifier. When the classifier variable drops or replaces it, the
// concept's pointer has to become null, or it would point to a deleted object.
TEST_F(Concepts, ReferenceEndsWhenTheClassifierVariableLetsGoOfIt)
{
    LoadAll();
    // The ways to let go of it: a new classifier of the same kind, one of another kind,
    // self-assignment, a failed command that removes the variable, and replacement by a variable
    // of another type.
    const std::vector<std::pair<std::string, Lines>> endings = {
        {"cl = createclassifier(\"nearest\")", {}},
        {"cl = createclassifier(\"svm\")", {}},
        {"cl = cl", {}},
        {"cl = createclassifier(\"tree\")", {"Unknown classifier type", "Function failed"}},
        {"cl = loadimage(\"" + app.File("mixed.jpg") + "\")",
         {"Destination variable already exists but has a different type, replacing it"}},
    };
    for (const auto& [ending, messages] : endings) {
        SCOPED_TRACE(ending);
        // Restores the starting point after the previous ending, which may have removed cl or left
        // a different classifier in it.
        Run("cl = createclassifier(\"nearest\")");
        ASSERT_EQ(Run("red = learnvisualconcept(pos, neg, cl)"), Lines{});
        ASSERT_NE(Get<TVarVisualConcept>("red")->GetClassifier(), nullptr);
        EXPECT_EQ(Run(ending), messages);
        // Checked before the commands below run, so the reference must have been ended by the
        // change to cl itself and not by a later use of the concept.
        EXPECT_EQ(Get<TVarVisualConcept>("red")->GetClassifier(), nullptr);
        EXPECT_EQ(Run("findvisualconceptlocations(mixed, red, \"red\")"),
                  (Lines{kNoClassifier, "Function failed"}));
        EXPECT_EQ(Run("updatevisualconcepttags(pos, red, \"red\")"),
                  (Lines{kNoClassifier, "Function failed"}));
    }
    // Reset deletes both; nothing is left to refer to.
    EXPECT_EQ(Run("reset()"), Lines{});
    EXPECT_EQ(Find("red"), nullptr);
}

// Covers images that cannot be classified, which are not errors, and wrong parameters, which are.
TEST_F(Concepts, FindLocationsChecksItsParametersAndSegments)
{
    LoadAll();
    Run("cl = createclassifier(\"nearest\")");
    ASSERT_EQ(Run("red = learnvisualconcept(pos, neg, cl)"), Lines{});
    // An image without segments changes nothing.
    Run("bare = loadimage(\"" + app.File("mixed.jpg") + "\")");
    EXPECT_EQ(Run("findvisualconceptlocations(bare, red, \"red\")"), Lines{});
    // Segments without the concept's features cannot be classified: they
    // are taken as not showing it, and the user is told.
    ASSERT_EQ(Run("segmentimage(bare, \"grid\")"), Lines{});
    // A leftover tag from an earlier run. It has to be gone afterwards, which shows that segments
    // that cannot be classified are rewritten too and not skipped.
    Get<TVarImage>("bare")->GetSegments()->segments[0]->SetTag("old");
    EXPECT_EQ(Run("findvisualconceptlocations(bare, red, \"red\")"),
              (Lines{"64 segments lack a feature of the concept or have vectors of another "
                     "length; they were taken as not showing it"}));
    EXPECT_EQ(Tags(*Get<TVarImage>("bare")), std::vector<std::string>(64, ""));

    // The unquoted red is refused as a tag even though a variable of that name exists: the third
    // parameter has to be a quoted string.
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"findvisualconceptlocations(cl, red, \"red\")",
         {"First parameter is not of type 'image' or 'database'", "Function failed"}},
        {"findvisualconceptlocations(mixed, cl, \"red\")",
         {"Second parameter is not of type 'visualconcept'", "Function failed"}},
        {"findvisualconceptlocations(mixed, red, red)",
         {"Parameter 3 (red) is not of type 'string', use syntax \"...\""}},
        {"findvisualconceptlocations(x, y, \"red\")",
         {"Parameter 1 (x) is an unknown variable", "Parameter 2 (y) is an unknown variable"}},
        {"loc = findvisualconceptlocations(mixed, red, \"red\")",
         {"Function does not return a value - function not executed"}},
    };
    for (const auto& [command, expected] : cases)
        EXPECT_EQ(Run(command), expected) << command;
    EXPECT_EQ(Find("loc"), nullptr);
}

// The tag goes to the image as a whole, not to its segments, and only half of the mixed picture's
// segments need to show the concept for that.
TEST_F(Concepts, UpdateTagsAddsTheTagToImagesShowingTheConcept)
{
    LoadAll();
    Run("cl = createclassifier(\"nearest\")");
    ASSERT_EQ(Run("red = learnvisualconcept(pos, neg, cl)"), Lines{});
    // A database of the mixed picture and a blue one.
    fs::create_directory(app.File("test"));
    // The expectations below take a.jpg, the mixed picture, as image 0 and b.jpg, the blue one, as
    // image 1.
    fs::copy_file(app.File("mixed.jpg"), app.File("test/a.jpg"));
    fs::copy_file(app.File("neg/n1.jpg"), app.File("test/b.jpg"));
    Run("test = loaddatabase(\"" + app.File("test") + "\")");
    Prepare("test");

    // The tag is stored in lower case and not added twice: after "Red" and "red" the image has the
    // single tag "red".
    EXPECT_EQ(Run("updatevisualconcepttags(test, red, \"Red\")"), Lines{});
    EXPECT_EQ(Run("updatevisualconcepttags(test, red, \"red\")"), Lines{});
    const TVarDatabase& test = *Get<TVarDatabase>("test");
    EXPECT_EQ(test.GetImage(0)->GetTags()->lines, (Lines{"red"}));
    EXPECT_TRUE(test.GetImage(1)->GetTags()->lines.empty());
    // Segment tags and ground truth stay as they were.
    EXPECT_EQ(Tags(*test.GetImage(0)), std::vector<std::string>(64, ""));
    EXPECT_TRUE(test.GetImage(0)->GetGroundTruthTags()->lines.empty());

    // These messages say "variable" where findvisualconceptlocations says "parameter"; the texts
    // are compared exactly.
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"updatevisualconcepttags(mixed, red, \"red\")",
         {"First variable is not of type 'database'", "Function failed"}},
        {"updatevisualconcepttags(test, cl, \"red\")",
         {"Second variable is not of type 'visualconcept'", "Function failed"}},
        {"updatevisualconcepttags(test, red)", {"Function needs 3 parameters"}},
    };
    for (const auto& [command, expected] : cases)
        EXPECT_EQ(Run(command), expected) << command;
}

// red is a concept and not a 'visualconceptlocations' variable, so even an existing second
// argument is refused.
TEST_F(Concepts, DisplayConceptLocationsOnlyChecksItsVariables)
{
    LoadAll();
    Run("cl = createclassifier(\"nearest\")");
    ASSERT_EQ(Run("red = learnvisualconcept(pos, neg, cl)"), Lines{});
    EXPECT_EQ(Run("displayvisualconceptlocations(mixed, red)"),
              (Lines{"Incorrect parameter types", "Function failed"}));
    EXPECT_EQ(Run("displayvisualconceptlocations(mixed, nothing)"),
              (Lines{"Parameter 2 (nothing) is an unknown variable"}));
    EXPECT_EQ(Run("displayvisualconceptlocations(mixed)"), (Lines{"Function needs 2 parameters"}));

    // The locations class itself, which no command makes.
    TVarVisualConceptLocations locations;
    EXPECT_EQ(locations.GetType(), "visualconceptlocations");
    EXPECT_EQ(locations.GetDescription(), "visualconceptlocations");
    // CreateNew() returns a temporary smart pointer that lives until the end of this statement, so
    // the raw pointer is used only inside it.
    EXPECT_NE(dynamic_cast<TVarVisualConceptLocations*>(locations.CreateNew().get()), nullptr);
}

} // namespace

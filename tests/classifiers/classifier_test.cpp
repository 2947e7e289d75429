/*
 * Checks what the classifiers share: creation by word, settings, sample ownership, the
 * per-dimension value range and its binary form. Range tests add samples, call ComputeRange and
 * then pass a query to Normalize, which changes it in place. Most of them use a small subclass
 * that opens up the base's range functions, so no training is needed; the concrete kinds appear
 * where their defaults or training matter.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "classifiers/classifier_factory.h"
#include "classifiers/classifier_nearest_neighbor.h"
#include "classifiers/classifier_neural_network.h"
#include "classifiers/classifier_svm.h"
#include "tests/classifiers/classifier_test_util.h"

namespace {

// The base's own behaviour, with its own Load and Save.
class TestClassifier : public TClassifier {
public:
    // A fixed score is enough, because the tests using this class look only at samples, ranges and
    // the range block.
    double Classify(const TFeatureVector*) override { return 0.0; }
    using TClassifier::ApplyRange;
    using TClassifier::ReadRange;
    using TClassifier::SaveRange;
    using TClassifier::TRange;
};

TEST(ClassifierFactory, CreatesTheThreeKindsByExactWord)
{
    struct Case {
        const char* word;
        const char* name; // null: no classifier
        size_t settings;
    };
    // The empty name for "svm" is not the null marker: it expects a classifier whose name is
    // empty. The refused words differ from accepted ones by case, by extra letters or by a
    // trailing blank, so matching must be exact.
    const std::vector<Case> cases = {
        {"nearest", "NearestNeighbor", 0}, {"neural", "NeuralNetwork", 3}, {"svm", "", 1},
        {"SVM", nullptr, 0},             {"nearestneighbor", nullptr, 0}, {"", nullptr, 0},
        {"svm ", nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        std::unique_ptr<TClassifier> classifier = TClassifierFactory::Create(c.word);
        if (!c.name) {
            EXPECT_EQ(classifier, nullptr);
            continue;
        }
        ASSERT_NE(classifier, nullptr);
        EXPECT_EQ(classifier->GetName(), c.name);
        EXPECT_EQ(classifier->GetSettingCount(), c.settings);
    }
    // The SVM has no name to tell it by, so its class is checked instead. The temporary owner
    // lives until the end of the full expression, so the pointer is still valid when it is
    // compared.
    EXPECT_NE(dynamic_cast<TClassifierSVM*>(TClassifierFactory::Create("svm").get()), nullptr);
}

TEST(ClassifierSettings, EachKindHasItsKeysInByteOrder)
{
    struct Case {
        const char* type;
        std::vector<std::pair<std::string, std::string>> settings;
        bool copy;
        bool normalize;
    };
    // Each settings list is written in byte order of its keys, because the loop below compares
    // entry i with the key the classifier reports at index i.
    const std::vector<Case> cases = {
        {"nearest", {}, false, false},
        {"neural", {{"hiddenlayers", "1"}, {"maxerror", "0.0000001"}, {"maxiterations", "1000"}}, true,
         true},
        {"svm", {{"kernel", "rbf"}}, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto classifier = TClassifierFactory::Create(c.type);
        ASSERT_EQ(classifier->GetSettingCount(), c.settings.size());
        for (unsigned i = 0; i < c.settings.size(); ++i) {
            EXPECT_EQ(classifier->GetSettingName(i), c.settings[i].first);
            EXPECT_EQ(classifier->GetSetting(c.settings[i].first), c.settings[i].second);
        }
        // An index equal to the count is the first one out of range; it must give an empty string,
        // just as a far larger index does.
        EXPECT_EQ(classifier->GetSettingName(classifier->GetSettingCount()), "");
        EXPECT_EQ(classifier->GetSettingName(1000), "");
        EXPECT_EQ(classifier->GetCopySamples(), c.copy);
        // The lists must own their items exactly when samples are copied: owning borrowed pointers
        // would delete the caller's vectors, and not owning copies would leak them.
        EXPECT_EQ(classifier->GetPositives().OwnsItems(), c.copy);
        EXPECT_EQ(classifier->GetNegatives().OwnsItems(), c.copy);
        EXPECT_EQ(classifier->GetNormalize(), c.normalize);
    }
}

TEST(ClassifierSettings, OnlyExistingKeysChangeAndTextIsKeptAsGiven)
{
    TClassifierSVM svm;
    EXPECT_TRUE(svm.SetSetting("kernel", "Sigmoid  x"));
    EXPECT_EQ(svm.GetSetting("kernel"), "Sigmoid  x");
    EXPECT_FALSE(svm.SetSetting("Kernel", "linear"));
    // This key exists for the neural network but not here, so setting it must fail rather than add
    // it.
    EXPECT_FALSE(svm.SetSetting("maxerror", "1"));
    EXPECT_EQ(svm.GetSetting("maxerror"), "");
    EXPECT_EQ(svm.GetSettingCount(), 1u); // a read of a missing key inserts nothing

    TClassifierNearestNeighbor nearest;
    EXPECT_FALSE(nearest.SetSetting("kernel", "rbf"));
    EXPECT_EQ(nearest.GetSettingCount(), 0u);
}

TEST(ClassifierRange, MinimaAndMaximaOverPositivesAndNegatives)
{
    TestClassifier classifier;
    auto p1 = MakeVector({0.0, -3.0, 5.0, 1.0});
    auto p2 = MakeVector({0.0, -1.0, 2.0, NAN});
    auto n1 = MakeVector({0.0, -7.0, 9.0, 4.0});
    classifier.AddPositive(p1.get());
    classifier.AddPositive(p2.get());
    classifier.AddNegative(n1.get());
    classifier.ComputeRange();
    ASSERT_EQ(classifier.GetDimension(), 4);
    // Constant 0 dimension, an all-negative one (largest value is the
    // maximum), and a NaN that changes neither bound.
    EXPECT_EQ(classifier.GetMinimum(), (std::vector<double>{0.0, -7.0, 2.0, 1.0}));
    // A dimension's bounds mix both lists: in the second one the minimum -7 comes from the
    // negative sample and the maximum -1 from a positive one.
    EXPECT_EQ(classifier.GetMaximum(), (std::vector<double>{0.0, -1.0, 9.0, 4.0}));

    // Normalising maps the minimum to -1 and the maximum to 1. In the second dimension, -7 to -1,
    // the value -4 is the middle and gives 0; in the third 9 is the maximum and gives 1; in the
    // fourth 2.5 lies halfway between 1 and 4 and gives 0.
    auto query = MakeVector({0.0, -4.0, 9.0, 2.5, 77.0});
    classifier.Normalize(query.get());
    // The constant dimension stays; values past the range's dimension too.
    EXPECT_EQ(Values(*query), (std::vector<double>{0.0, 0.0, 1.0, 0.0, 77.0}));

    auto outside = MakeVector({0.0, 5.0});
    classifier.Normalize(outside.get()); // shorter than the range: no read past it
    // With the range -7 to -1, the value 5 lies 12 above the minimum in an extent of 6, so 2 * 12
    // / 6 - 1 = 3.
    EXPECT_EQ(Values(*outside), (std::vector<double>{0.0, 3.0})); // no clamping
}

TEST(ClassifierRange, NegativesAloneLeaveThePreviousRange)
{
    TestClassifier classifier;
    auto n1 = MakeVector({1.0, 2.0});
    classifier.AddNegative(n1.get());
    classifier.ComputeRange();
    // Without a positive sample nothing is computed, so the dimension is still the initial 0.
    EXPECT_EQ(classifier.GetDimension(), 0);

    auto p1 = MakeVector({1.0, 2.0});
    auto p2 = MakeVector({3.0, 6.0});
    classifier.AddPositive(p1.get());
    classifier.AddPositive(p2.get());
    classifier.ComputeRange();
    // Once positives are present the same classifier gets its range, so the earlier call has left
    // nothing that blocks a later one.
    ASSERT_EQ(classifier.GetDimension(), 2);

    TestClassifier negativesOnly;
    negativesOnly.AddNegative(n1.get());
    auto query = MakeVector({5.0, 5.0});
    negativesOnly.ComputeRange();
    negativesOnly.Normalize(query.get());
    // With no range computed, Normalize must leave the query untouched.
    EXPECT_EQ(Values(*query), (std::vector<double>{5.0, 5.0}));
}

TEST(ClassifierRange, InfiniteExtentGivesNoNaN)
{
    TestClassifier classifier;
    auto p1 = MakeVector({-DBL_MAX, 0.0});
    auto p2 = MakeVector({DBL_MAX, INFINITY});
    classifier.AddPositive(p1.get());
    classifier.AddPositive(p2.get());
    classifier.ComputeRange();
    // In the first dimension DBL_MAX - (-DBL_MAX) overflows to infinity, and in the second the
    // maximum itself is infinite, where scaling would divide infinity by infinity and give NaN.
    // Both values must come back unchanged.
    auto query = MakeVector({1.0, INFINITY});
    classifier.Normalize(query.get());
    EXPECT_EQ(query->GetData()[0], 1.0);
    EXPECT_EQ(query->GetData()[1], INFINITY);
}

TEST(ClassifierRange, TrainingSamplesLandInUnitInterval)
{
    TClassifierSVM svm;
    AddSeparableSet(svm);
    ASSERT_TRUE(svm.Train());
    // The bounds are checked on the samples the classifier holds after Train, which for this kind
    // are its own copies.
    for (const TFeatureVectorList* list : {&svm.GetPositives(), &svm.GetNegatives()})
        for (const TFeatureVector* sample : list->items)
            for (double v : Values(*sample)) {
                EXPECT_GE(v, -1.0);
                EXPECT_LE(v, 1.0);
            }
}

TEST(ClassifierSamples, CopiesSurviveTheCallersDeleteAndPointersStayTheCallers)
{
    TestClassifier classifier;
    classifier.SetCopySamples(true);
    auto sample = MakeVector({1.0, 2.0}, "lbp");
    classifier.AddPositive(sample.get());
    classifier.AddNegative(sample.get());
    // Changing the original and then deleting it shows that the stored vectors share no data with
    // it: both lists must still hold 1 and 2.
    sample->GetData()[0] = 99.0;
    sample.reset();
    ASSERT_EQ(classifier.GetPositives().items.size(), 1u);
    EXPECT_EQ(Values(*classifier.GetPositives().items[0]), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(classifier.GetPositives().items[0]->GetName(), "lbp");
    EXPECT_EQ(Values(*classifier.GetNegatives().items[0]), (std::vector<double>{1.0, 2.0}));

    // By pointer: the classifier neither copies nor deletes the vector.
    auto own = MakeVector({3.0});
    {
        // The inner scope destroys the classifier while the caller's vector is still alive, so the
        // read after the block shows that the vector survived.
        TestClassifier byPointer;
        byPointer.AddPositive(own.get());
        EXPECT_EQ(byPointer.GetPositives().items[0], own.get());
        byPointer.ClearSamples();
        EXPECT_TRUE(byPointer.GetPositives().items.empty());
        // ClearSamples has emptied the list above, so a pointer is added again to make the
        // destructor run with a borrowed vector in place.
        byPointer.AddNegative(own.get());
    }
    EXPECT_EQ(Values(*own), (std::vector<double>{3.0}));
}

TEST(ClassifierRangeBlock, WritesLittleEndianFieldsAndReadsThemBack)
{
    TestClassifier classifier;
    auto p1 = MakeVector({1.5, -2.0});
    auto p2 = MakeVector({-0.25, 1e300});
    classifier.AddPositive(p1.get());
    classifier.AddPositive(p2.get());
    classifier.ComputeRange();
    const std::string bytes = CaptureStream([&](FILE* f) { EXPECT_TRUE(classifier.SaveRange(f)); });
    // The block is a 32-bit dimension, then all minima, then all maxima, not pairs per dimension.
    // For two dimensions that is 4 + 4 * 8 = 36 bytes.
    const std::string expected = LittleEndian32(2) + LittleEndianDouble(-0.25) +
                                 LittleEndianDouble(-2.0) + LittleEndianDouble(1.5) +
                                 LittleEndianDouble(1e300);
    EXPECT_EQ(bytes, expected);

    TestClassifier loaded;
    EXPECT_TRUE(LoadFrom(loaded, bytes));
    EXPECT_EQ(loaded.GetDimension(), 2);
    EXPECT_EQ(loaded.GetMinimum(), classifier.GetMinimum());
    EXPECT_EQ(loaded.GetMaximum(), classifier.GetMaximum());
    EXPECT_EQ(CaptureStream([&](FILE* f) { loaded.SaveRange(f); }), bytes);

    // A classifier that never computed a range writes the zero dimension and no values.
    EXPECT_EQ(CaptureStream([&](FILE* f) { TestClassifier().SaveRange(f); }), LittleEndian32(0));
}

TEST(ClassifierRangeBlock, ZeroDimensionAndShortStreams)
{
    TestClassifier classifier;
    auto p1 = MakeVector({1.0});
    auto p2 = MakeVector({3.0});
    classifier.AddPositive(p1.get());
    classifier.AddPositive(p2.get());
    classifier.ComputeRange();

    // Dimension 0 switches normalisation off; the arrays stay.
    EXPECT_TRUE(LoadFrom(classifier, LittleEndian32(0)));
    EXPECT_EQ(classifier.GetDimension(), 0);
    EXPECT_EQ(classifier.GetMinimum(), (std::vector<double>{1.0}));
    // The value 2 is the middle of the old range 1 to 3 and would become 0 if normalisation were
    // still on.
    auto query = MakeVector({2.0});
    classifier.Normalize(query.get());
    EXPECT_EQ(query->GetData()[0], 2.0);

    // A block that ends early, or a huge dimension without the values,
    // fails and leaves the range as it was.
    classifier.ComputeRange();
    // The blocks stop inside the dimension field, after the minimum of a one-dimensional range,
    // and after one value of a huge one. The first string gives its length because it contains a
    // NUL byte.
    for (const std::string& bytes :
         {std::string("\x01\x00", 2), LittleEndian32(1) + LittleEndianDouble(7.0),
          LittleEndian32(0x7fffffff) + LittleEndianDouble(7.0)}) {
        EXPECT_FALSE(LoadFrom(classifier, bytes));
        EXPECT_EQ(classifier.GetDimension(), 1);
        // The second block carries 7 as its minimum, so finding 1 here shows that values read
        // before the failure do not replace the old ones.
        EXPECT_EQ(classifier.GetMinimum(), (std::vector<double>{1.0}));
        EXPECT_EQ(classifier.GetMaximum(), (std::vector<double>{3.0}));
    }
}

} // namespace

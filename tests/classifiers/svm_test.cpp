#include <gtest/gtest.h>

#include <libsvm/svm.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "classifiers/classifier_svm.h"
#include "tests/classifiers/classifier_test_util.h"

namespace {

class SVMFiles : public InTemporaryDirectory {};

TEST(SVM, ClassifiesHeldOutPointsWithEachKernel)
{
    for (const char* kernel : {"rbf", "linear", "poly", "sigmoid"}) {
        SCOPED_TRACE(kernel);
        TClassifierSVM svm;
        EXPECT_EQ(svm.Classify(MakeVector({8.0, 8.0}).get()), 0.0); // untrained
        ASSERT_TRUE(svm.SetSetting("kernel", kernel));
        AddSeparableSet(svm);
        ASSERT_TRUE(svm.Train());
        EXPECT_EQ(svm.GetRows(), 12);
        for (const THeldOut& point : HeldOutPoints()) {
            SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
            auto query = MakeVector({point.x, point.y});
            EXPECT_EQ(svm.Classify(query.get()), point.present ? 1.0 : -1.0);
            EXPECT_EQ(Values(*query), (std::vector<double>{point.x, point.y})); // query unchanged
        }
    }
}

TEST(SVM, KernelSettingAndGammaFollowTheTrainOrder)
{
    struct Case {
        const char* kernel;
        int kernelType;
    };
    for (const Case& c : std::vector<Case>{{"linear", LINEAR}, {"poly", POLY}, {"rbf", RBF},
                                           {"sigmoid", RBF}, {"Linear", RBF}}) {
        SCOPED_TRACE(c.kernel);
        TClassifierSVM svm;
        const svm_parameter& p = svm.GetParameters();
        EXPECT_EQ(p.kernel_type, RBF);
        EXPECT_EQ(p.gamma, 0.5);
        svm.SetSetting("kernel", c.kernel);
        auto s = MakeVector({1.0, 2.0, 3.0, 4.0});
        auto n = MakeVector({4.0, 3.0, 2.0, 1.0});
        svm.AddPositive(s.get());
        svm.AddNegative(n.get());
        ASSERT_TRUE(svm.Train());
        EXPECT_EQ(p.kernel_type, c.kernelType);
        EXPECT_EQ(p.gamma, 0.25); // the first Train starts from RBF
        EXPECT_EQ(p.degree, 3);
        EXPECT_EQ(p.coef0, 0.0);
        EXPECT_EQ(p.C, 32768.0);
        EXPECT_EQ(svm.GetSetting("kernel"), c.kernel);
    }

    // After a polynomial Train, gamma is not recomputed for longer samples.
    TClassifierSVM svm;
    svm.SetSetting("kernel", "poly");
    auto s4 = MakeVector({1.0, 2.0, 3.0, 4.0});
    auto n4 = MakeVector({4.0, 3.0, 2.0, 1.0});
    svm.AddPositive(s4.get());
    svm.AddNegative(n4.get());
    ASSERT_TRUE(svm.Train());
    svm.SetSetting("kernel", "rbf");
    ASSERT_TRUE(svm.Train());
    EXPECT_EQ(svm.GetParameters().gamma, 0.25);
    EXPECT_EQ(svm.GetParameters().kernel_type, RBF);
}

TEST(SVM, TrainWithoutPositivesKeepsTheModelAndPositivesOnlyPredictsPresent)
{
    TClassifierSVM svm;
    auto negative = MakeVector({1.0, 1.0});
    svm.AddNegative(negative.get());
    EXPECT_FALSE(svm.Train());
    EXPECT_FALSE(svm.HasModel());

    auto p1 = MakeVector({5.0, 5.0});
    auto p2 = MakeVector({6.0, 4.0});
    TClassifierSVM positivesOnly;
    positivesOnly.AddPositive(p1.get());
    positivesOnly.AddPositive(p2.get());
    ASSERT_TRUE(positivesOnly.Train());
    EXPECT_EQ(positivesOnly.Classify(MakeVector({-100.0, 3.0}).get()), 1.0);

    TClassifierSVM trained;
    AddSeparableSet(trained);
    ASSERT_TRUE(trained.Train());
    TClassifierSVM empty; // no samples at all: nothing to train
    EXPECT_FALSE(empty.Train());
    EXPECT_TRUE(trained.HasModel());
}

TEST_F(SVMFiles, SaveLoadRoundTripGivesTheSameResults)
{
    std::srand(7);
    TClassifierSVM original;
    original.SetSetting("kernel", "linear");
    AddSeparableSet(original);
    ASSERT_TRUE(original.Train());
    const std::string bytes = SavedBytes(original);
    EXPECT_TRUE(DirectoryEmpty(dir.Path())); // the temporary model file is gone

    // Range block, then the parameter block in its 32-bit layout.
    ASSERT_GT(bytes.size(), 4u + 32u + 96u + 4u);
    EXPECT_EQ(bytes.substr(0, 4), LittleEndian32(2));
    const std::string block = bytes.substr(36, 96);
    EXPECT_EQ(block.substr(0, 16), LittleEndian32(C_SVC) + LittleEndian32(LINEAR) +
                                       LittleEndian32(3) + LittleEndian32(0));
    EXPECT_EQ(block.substr(16, 8), LittleEndianDouble(0.5));
    EXPECT_EQ(block.substr(32, 24), LittleEndianDouble(100.0) + LittleEndianDouble(0.001) +
                                        LittleEndianDouble(32768.0));
    EXPECT_EQ(block.substr(56, 16), std::string(16, '\0'));
    EXPECT_EQ(block.substr(72, 24), LittleEndianDouble(0.5) + LittleEndianDouble(0.1) +
                                        LittleEndian32(1) + LittleEndian32(0));
    const std::string model = bytes.substr(4 + 32 + 96 + 4);
    EXPECT_EQ(bytes.substr(132, 4), LittleEndian32(static_cast<int32_t>(model.size())));
    EXPECT_EQ(model.rfind("svm_type c_svc\n", 0), 0u);

    TClassifierSVM loaded;
    loaded.SetSetting("kernel", "poly");
    ASSERT_TRUE(LoadFrom(loaded, bytes));
    EXPECT_TRUE(DirectoryEmpty(dir.Path()));
    EXPECT_TRUE(loaded.GetNormalize());
    EXPECT_EQ(loaded.GetMinimum(), original.GetMinimum());
    EXPECT_EQ(loaded.GetParameters().kernel_type, LINEAR);
    EXPECT_EQ(loaded.GetSetting("kernel"), "poly"); // Load leaves the setting
    ExpectSameResults(original, loaded);
}

TEST_F(SVMFiles, LoadOfABrokenStreamKeepsTheModel)
{
    TClassifierSVM svm;
    AddSeparableSet(svm);
    ASSERT_TRUE(svm.Train());
    const std::string bytes = SavedBytes(svm);
    const size_t head = 4 + 32 + 96;
    const std::string garbage = "not a model\n";
    for (const std::string& broken :
         {bytes.substr(0, 50), bytes.substr(0, bytes.size() - 3),
          bytes.substr(0, head) + LittleEndian32(static_cast<int32_t>(garbage.size())) + garbage}) {
        EXPECT_FALSE(LoadFrom(svm, broken));
        EXPECT_TRUE(svm.HasModel());
        EXPECT_EQ(svm.Classify(MakeVector({8.0, 8.0}).get()), 1.0);
        EXPECT_TRUE(DirectoryEmpty(dir.Path()));
    }

    // A saved untrained classifier has no model file and loads as untrained.
    TClassifierSVM untrained;
    const std::string empty = SavedBytes(untrained);
    EXPECT_EQ(empty.size(), 4u + 96u + 4u);
    EXPECT_TRUE(LoadFrom(svm, empty));
    EXPECT_FALSE(svm.HasModel());
    EXPECT_FALSE(svm.GetNormalize());
    EXPECT_EQ(svm.Classify(MakeVector({8.0, 8.0}).get()), 0.0);
}

TEST_F(SVMFiles, WeightCountFromAStreamIsNotTrusted)
{
    TClassifierSVM untrained;
    std::string bytes = SavedBytes(untrained);
    bytes.replace(4 + 56, 4, LittleEndian32(3)); // nr_weight = 3 without arrays
    TClassifierSVM svm;
    ASSERT_TRUE(LoadFrom(svm, bytes));
    EXPECT_EQ(svm.GetParameters().nr_weight, 0);
    AddSeparableSet(svm);
    EXPECT_TRUE(svm.Train());
}

TEST_F(SVMFiles, ParameterCheckFailureIsPrintedAndLeavesNoModel)
{
    TClassifierSVM source;
    std::string bytes = SavedBytes(source);
    bytes.replace(4 + 48, 8, LittleEndianDouble(-1.0)); // C
    TClassifierSVM svm;
    AddSeparableSet(svm);
    ASSERT_TRUE(svm.Train());
    ASSERT_TRUE(LoadFrom(svm, bytes));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(svm.Train());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "C <= 0");
    EXPECT_FALSE(svm.HasModel());
    EXPECT_EQ(svm.Classify(MakeVector({8.0, 8.0}).get()), 0.0);
}

} // namespace

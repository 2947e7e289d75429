// The classifiers under a comma-decimal locale: settings are read and model
// files written and read with the C conventions all the same.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "classifiers/classifier_neural_network.h"
#include "classifiers/classifier_svm.h"
#include "tests/classifiers/classifier_test_util.h"

namespace {

// The classifier tests in a temporary working directory, under a comma
// locale (tests/support/test_util.h).
class UnderCommaLocale : public InTemporaryDirectory {
protected:
    void SetUp() override
    {
        if (!locale.Unavailable().empty())
            GTEST_SKIP() << locale.Unavailable();
    }

    CommaLocale locale;
};

TEST_F(UnderCommaLocale, NeuralNetworkSettingsReadAsInTheCLocale)
{
    // What atof and atoi give in the C locale: leading blanks, signs,
    // exponents and hexadecimal; the conversion stops at the first byte
    // that does not fit (the comma among them) and no number is 0.
    const struct {
        const char* maxError;
        float expected;
    } reals[] = {
        {"0.0000001", 1e-7f}, {"0.5", 0.5f},     {"  -2.5e-3xyz", -2.5e-3f}, {"\t+1E2", 100.0f},
        {"0x1p-3", 0.125f},   {"0,5", 0.0f},     {"abc", 0.0f},              {"", 0.0f},
        {".25", 0.25f},       {"1e39", INFINITY}, {"-1e999", -INFINITY},     {"5e-324", 0.0f},
    };
    for (const auto& c : reals) {
        SCOPED_TRACE(c.maxError);
        TClassifierNeuralNetwork network;
        network.SetSetting("maxerror", c.maxError);
        network.SetSetting("maxiterations", "0");
        AddSeparableSet(network);
        ASSERT_TRUE(network.Train());
        EXPECT_EQ(network.GetMaxError(), c.expected);
    }
    TClassifierNeuralNetwork network;
    network.SetSetting("maxerror", "nan");
    network.SetSetting("maxiterations", "0");
    AddSeparableSet(network);
    ASSERT_TRUE(network.Train());
    EXPECT_TRUE(std::isnan(network.GetMaxError()));

    // Counts beyond the int range saturate instead of wrapping.
    const struct {
        const char* hidden;
        const char* iterations;
        size_t layers;
        int32_t maxIterations;
    } counts[] = {
        {" +2", "12.9", 4, 12},
        {"4294967297", "-99999999999", 2 + TClassifierNeuralNetwork::kMaxHiddenLayers, 0},
        {"-4294967297", "0x10", 2, 0},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.hidden);
        TClassifierNeuralNetwork counted;
        counted.SetSetting("hiddenlayers", c.hidden);
        counted.SetSetting("maxiterations", c.iterations);
        AddSeparableSet(counted);
        ASSERT_TRUE(counted.Train());
        EXPECT_EQ(counted.GetLayerSizes().size(), c.layers);
        EXPECT_EQ(counted.GetMaxIterations(), c.maxIterations);
    }
}

TEST_F(UnderCommaLocale, ModelFilesKeepPointDecimalsAndLoadBack)
{
    TClassifierNeuralNetwork network;
    AddSeparableSet(network);
    ASSERT_TRUE(network.Train());
    const std::string networkBytes = SavedBytes(network);
    EXPECT_NE(networkBytes.find("\nlearning_rate=0.700000\n"), std::string::npos);
    TClassifierNeuralNetwork loadedNetwork;
    ASSERT_TRUE(LoadFrom(loadedNetwork, networkBytes));
    ExpectSameResults(network, loadedNetwork);

    TClassifierSVM svm;
    AddSeparableSet(svm);
    ASSERT_TRUE(svm.Train());
    const std::string svmBytes = SavedBytes(svm);
    EXPECT_NE(svmBytes.find("\ngamma 0.5\n"), std::string::npos);
    TClassifierSVM loadedSvm;
    ASSERT_TRUE(LoadFrom(loadedSvm, svmBytes));
    ExpectSameResults(svm, loadedSvm);
    EXPECT_TRUE(DirectoryEmpty(dir.Path()));
}

} // namespace

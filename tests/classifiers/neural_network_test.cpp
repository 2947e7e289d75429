#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "classifiers/classifier_neural_network.h"
#include "tests/classifiers/classifier_test_util.h"

namespace {

class NeuralNetworkFiles : public InTemporaryDirectory {};

TEST(NeuralNetwork, LearnsASeparableSet)
{
    TClassifierNeuralNetwork network;
    EXPECT_EQ(network.Classify(MakeVector({8.0, 8.0}).get()), 0.0); // untrained
    AddSeparableSet(network);
    ASSERT_TRUE(network.Train());
    EXPECT_EQ(network.GetLayerSizes(), (std::vector<unsigned>{2, 5, 1}));
    EXPECT_LT(network.GetTrainingError(), 0.01f);
    for (const THeldOut& point : HeldOutPoints()) {
        SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
        auto query = MakeVector({point.x, point.y});
        const double result = network.Classify(query.get());
        EXPECT_GE(result, -1.0);
        EXPECT_LE(result, 1.0);
        EXPECT_EQ(result > 0, point.present);
        EXPECT_EQ(Values(*query), (std::vector<double>{point.x, point.y}));
    }
    // A query of another length than the input layer is not run.
    EXPECT_EQ(network.Classify(MakeVector({8.0}).get()), 0.0);
    EXPECT_EQ(network.Classify(MakeVector({8.0, 8.0, 8.0}).get()), 0.0);
}

TEST(NeuralNetwork, SettingsAreReadAtTrain)
{
    struct Case {
        const char* hidden;
        const char* iterations;
        std::vector<unsigned> layers;
        int32_t maxIterations;
    };
    const std::vector<Case> cases = {
        {"0", "1000", {2, 1}, 1000},
        {"-3", "1000", {2, 1}, 1000},
        {"none", "1000", {2, 1}, 1000},
        {"2", " 50x", {2, 5, 5, 1}, 50},
        {"40", "0", std::vector<unsigned>(1, 2), 0}, // filled below: 32 hidden layers
        {"1", "-5", {2, 5, 1}, 0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.hidden);
        if (std::string(c.hidden) == "40") {
            c.layers.insert(c.layers.end(), TClassifierNeuralNetwork::kMaxHiddenLayers, 5u);
            c.layers.push_back(1);
        }
        TClassifierNeuralNetwork network;
        ASSERT_TRUE(network.SetSetting("hiddenlayers", c.hidden));
        ASSERT_TRUE(network.SetSetting("maxiterations", c.iterations));
        ASSERT_TRUE(network.SetSetting("maxerror", "0.5"));
        AddSeparableSet(network);
        ASSERT_TRUE(network.Train());
        EXPECT_EQ(network.GetLayerSizes(), c.layers);
        EXPECT_EQ(network.GetMaxIterations(), c.maxIterations);
        EXPECT_EQ(network.GetMaxError(), 0.5f);
        // Changing a setting after Train changes nothing until the next one.
        network.SetSetting("maxerror", "0.25");
        EXPECT_EQ(network.GetMaxError(), 0.5f);
    }
}

TEST(NeuralNetwork, TrainWithoutUsableSamplesLeavesNoNetwork)
{
    TClassifierNeuralNetwork network;
    AddSeparableSet(network);
    ASSERT_TRUE(network.Train());

    TClassifierNeuralNetwork negativesOnly;
    auto negative = MakeVector({1.0, 2.0});
    negativesOnly.AddNegative(negative.get());
    EXPECT_FALSE(negativesOnly.Train());
    EXPECT_FALSE(negativesOnly.HasNetwork());
    EXPECT_EQ(negativesOnly.Classify(negative.get()), 0.0);

    TClassifierNeuralNetwork emptySamples;
    auto empty = MakeVector({});
    emptySamples.AddPositive(empty.get());
    EXPECT_FALSE(emptySamples.Train());
    EXPECT_FALSE(emptySamples.HasNetwork());
}

TEST(NeuralNetwork, SamplesOfOtherLengthsArePaddedOrCut)
{
    TClassifierNeuralNetwork network;
    AddSeparableSet(network);
    auto shortSample = MakeVector({1.0});
    auto longSample = MakeVector({9.0, 9.0, 9.0});
    network.AddNegative(shortSample.get());
    network.AddPositive(longSample.get());
    ASSERT_TRUE(network.Train()); // under ASan: no read past the short sample
    EXPECT_EQ(network.GetLayerSizes().front(), 2u);
}

TEST(NeuralNetwork, SecondTrainUsesAllSamplesAndANewRange)
{
    TClassifierNeuralNetwork network;
    AddSeparableSet(network);
    ASSERT_TRUE(network.Train());
    EXPECT_EQ(network.GetMaximum(), (std::vector<double>{9.5, 9.5}));
    auto far = MakeVector({20.0, 20.0});
    network.AddPositive(far.get());
    ASSERT_TRUE(network.Train());
    EXPECT_EQ(network.GetPositives().items.size(), 7u);
    // The earlier samples were normalised in place by the first Train.
    EXPECT_EQ(network.GetMinimum(), (std::vector<double>{-1.0, -1.0}));
    EXPECT_EQ(network.GetMaximum(), (std::vector<double>{20.0, 20.0}));
    EXPECT_GT(network.Classify(MakeVector({20.0, 20.0}).get()), 0.0);
}

TEST_F(NeuralNetworkFiles, SaveLoadRoundTripGivesTheSameResults)
{
    TClassifierNeuralNetwork original;
    AddSeparableSet(original);
    ASSERT_TRUE(original.Train());
    const std::string bytes = SavedBytes(original);
    EXPECT_TRUE(DirectoryEmpty(dir.Path()));
    ASSERT_GT(bytes.size(), 4u + 32u + 4u);
    EXPECT_EQ(bytes.substr(0, 4), LittleEndian32(2));
    const std::string file = bytes.substr(40);
    EXPECT_EQ(bytes.substr(36, 4), LittleEndian32(static_cast<int32_t>(file.size())));
    EXPECT_EQ(file.rfind("FANN_FLO_2.1\n", 0), 0u);

    TClassifierNeuralNetwork loaded;
    ASSERT_TRUE(LoadFrom(loaded, bytes));
    EXPECT_TRUE(DirectoryEmpty(dir.Path()));
    EXPECT_TRUE(loaded.GetNormalize());
    ExpectSameResults(original, loaded);
}

TEST_F(NeuralNetworkFiles, BrokenStreamsKeepTheNetworkAndUntrainedRoundTrips)
{
    TClassifierNeuralNetwork network;
    AddSeparableSet(network);
    ASSERT_TRUE(network.Train());
    const double before = network.Classify(MakeVector({8.0, 8.0}).get());
    const std::string bytes = SavedBytes(network);
    const std::string garbage = "FANN_FLO_2.1\nrubbish\n";
    for (const std::string& broken :
         {bytes.substr(0, 20), bytes.substr(0, bytes.size() - 5),
          bytes.substr(0, 36) + LittleEndian32(-4),
          bytes.substr(0, 36) + LittleEndian32(static_cast<int32_t>(garbage.size())) + garbage}) {
        EXPECT_FALSE(LoadFrom(network, broken));
        EXPECT_TRUE(network.HasNetwork());
        EXPECT_EQ(network.Classify(MakeVector({8.0, 8.0}).get()), before);
        EXPECT_TRUE(DirectoryEmpty(dir.Path()));
    }

    TClassifierNeuralNetwork untrained;
    const std::string empty = SavedBytes(untrained);
    EXPECT_EQ(empty, LittleEndian32(0) + LittleEndian32(0));
    EXPECT_TRUE(LoadFrom(network, empty));
    EXPECT_FALSE(network.HasNetwork());
    EXPECT_FALSE(network.GetNormalize());
}

} // namespace

/*
 * Trains the FANN-based classifier on small 2-D sets and checks its decisions, settings, sample
 * handling and streams. A saved stream is a 4-byte dimension count, two 8-byte bounds per
 * dimension, a 4-byte size S and FANN's own network text, so with two dimensions S sits at byte 36
 * and the text at byte 40. The failure cases save a good classifier, damage its bytes and expect
 * Load to refuse them. Classify gives 0.0 when it has no network or the query does not fit, so a
 * refused Load shows there as well as in HasNetwork.
 */
#include <gtest/gtest.h>

#include <doublefann.h>

#include <filesystem>
#include <memory>

#include "classifiers/classifier_neural_network.h"
#include "tests/classifiers/classifier_test_util.h"

namespace {

// Save and Load pass the network through a file in the working directory, so the tests that call
// them run in this fixture. The tests that stay in memory use plain TEST.
class NeuralNetworkFiles : public InTemporaryDirectory {};

TEST(NeuralNetwork, LearnsASeparableSet)
{
    TClassifierNeuralNetwork network;
    EXPECT_EQ(network.Classify(MakeVector({8.0, 8.0}).get()), 0.0); // untrained
    AddSeparableSet(network);
    ASSERT_TRUE(network.Train());
    // Two inputs, one hidden layer of five neurons by default, and one output.
    EXPECT_EQ(network.GetLayerSizes(), (std::vector<unsigned>{2, 5, 1}));
    EXPECT_LT(network.GetTrainingError(), 0.01f);
    for (const THeldOut& point : HeldOutPoints()) {
        SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
        auto query = MakeVector({point.x, point.y});
        const double result = network.Classify(query.get());
        EXPECT_GE(result, -1.0);
        EXPECT_LE(result, 1.0);
        EXPECT_EQ(result > 0, point.present);
        // Classify must not normalise the caller's vector in place, as Train does with its
        // samples. ExpectSameResults hands one query to two classifiers in turn, and the second
        // would see values that were scaled already.
        EXPECT_EQ(Values(*query), (std::vector<double>{point.x, point.y}));
    }
    // A query of another length than the input layer is not run.
    EXPECT_EQ(network.Classify(MakeVector({8.0}).get()), 0.0);
    EXPECT_EQ(network.Classify(MakeVector({8.0, 8.0, 8.0}).get()), 0.0);
}

// Settings are kept as text and converted by Train with the rules of atoi and atof, then limited.
// "none" gives 0 and " 50x" gives 50, while "-3" hidden layers and "-5" iterations are raised to
// 0.
TEST(NeuralNetwork, SettingsAreReadAtTrain)
{
    struct Case {
        const char* hidden;
        const char* iterations;
        // The expected sizes include the input and output layers, so no hidden layers leaves {2,
        // 1} and two give {2, 5, 5, 1}.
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
    // Taken by value because the "40" case completes its own layer list below.
    for (Case c : cases) {
        SCOPED_TRACE(c.hidden);
        // The list starts as {2}; 32 fives and the final 1 make 34 layers, which shows that 40 is
        // cut to the limit.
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
        // 0.5 and 0.25 are exact in binary, so the float can be compared with ==.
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
    // Negatives alone are not enough to train on, although they do have a length.
    negativesOnly.AddNegative(negative.get());
    EXPECT_FALSE(negativesOnly.Train());
    EXPECT_FALSE(negativesOnly.HasNetwork());
    EXPECT_EQ(negativesOnly.Classify(negative.get()), 0.0);

    TClassifierNeuralNetwork emptySamples;
    // A positive without values would give an input layer without neurons, so Train refuses it
    // too.
    auto empty = MakeVector({});
    emptySamples.AddPositive(empty.get());
    EXPECT_FALSE(emptySamples.Train());
    EXPECT_FALSE(emptySamples.HasNetwork());
}

// The input layer stays at two neurons, so {1.0} has to be filled up to two values and {9.0, 9.0,
// 9.0} loses its third.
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
    // The largest x comes from (9.5, 8.5) and the largest y from (8.5, 9.5): the range is taken
    // for each dimension on its own.
    EXPECT_EQ(network.GetMaximum(), (std::vector<double>{9.5, 9.5}));
    auto far = MakeVector({20.0, 20.0});
    network.AddPositive(far.get());
    ASSERT_TRUE(network.Train());
    EXPECT_EQ(network.GetPositives().items.size(), 7u);
    // The earlier samples were normalised in place by the first Train.
    EXPECT_EQ(network.GetMinimum(), (std::vector<double>{-1.0, -1.0}));
    // The second range mixes scales: the old samples are already normalised, their raw minimum of
    // 0.5 now being -1, while the new one enters with its raw 20.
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
    // 4 bytes of count, 2 * 2 * 8 = 32 bytes of bounds and 4 bytes of S come before the text.
    const std::string file = bytes.substr(40);
    EXPECT_EQ(bytes.substr(36, 4), LittleEndian32(static_cast<int32_t>(file.size())));
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(file.rfind("FANN_FLO_2.1\n", 0), 0u);

    TClassifierNeuralNetwork loaded;
    ASSERT_TRUE(LoadFrom(loaded, bytes));
    EXPECT_TRUE(DirectoryEmpty(dir.Path()));
    // Normalising is not stored as a flag of its own in the stream; a range with dimensions turns
    // it on, and the empty range of an untrained classifier turns it off.
    EXPECT_TRUE(loaded.GetNormalize());
    ExpectSameResults(original, loaded);
}

// A network with scaling data, written by FANN itself, loads: the
// scaling lines are counted by the input and output layers.
TEST_F(NeuralNetworkFiles, NetworkWithScalingLoads)
{
    const unsigned layers[] = {2, 3, 1};
    fann* original = fann_create_standard_array(3, layers);
    fann_train_data* data = fann_create_train(2, 2, 1);
    data->input[0][0] = 1;
    data->input[0][1] = 2;
    data->input[1][0] = 3;
    data->input[1][1] = 5;
    data->output[0][0] = 0;
    data->output[1][0] = 1;
    ASSERT_EQ(fann_set_scaling_params(original, data, -1, 1, 0, 1), 0);
    const std::string path = dir.File("network.net");
    ASSERT_EQ(fann_save(original, path.c_str()), 0);
    const std::string text = ReadFile(path);
    // Removed before Load runs, so that the check for an empty directory at the end sees only what
    // Load left behind.
    std::filesystem::remove(path);
    ASSERT_NE(text.find("\nscale_included=1\n"), std::string::npos);

    TClassifierNeuralNetwork network;
    // A count of 0 means no range block follows, so the query reaches the network as it is.
    ASSERT_TRUE(LoadFrom(network, LittleEndian32(0) + LittleEndian32(static_cast<int32_t>(text.size())) + text));
    EXPECT_EQ(network.GetNetworkInputs(), 2u);
    fann_type input[] = {0.5, -0.25};
    // FANN starts the weights at random, so the expected value has to come from the same network.
    // Classify stretches the output from 0..1 to -1..1: an output of 0.75 becomes 0.5.
    const double expected = 2.0 * fann_run(original, input)[0] - 1.0;
    EXPECT_DOUBLE_EQ(network.Classify(MakeVector({0.5, -0.25}).get()), expected);
    // Without its lines the flag is refused.
    const std::string cut = text.substr(0, text.find("scale_mean_out=")) + text.substr(text.find("neurons "));
    EXPECT_FALSE(LoadFrom(network, LittleEndian32(0) + LittleEndian32(static_cast<int32_t>(cut.size())) + cut));
    fann_destroy_train(data);
    fann_destroy(original);
    EXPECT_TRUE(DirectoryEmpty(dir.Path()));
}

// A failed Load leaves no network (the one held before is gone too) and no
// temporary file. Network texts whose counts the library would follow past
// its arrays are refused before it sees them.
TEST_F(NeuralNetworkFiles, FailedLoadLeavesNoNetworkAndNoTemporaryFile)
{
    TClassifierNeuralNetwork source;
    AddSeparableSet(source);
    ASSERT_TRUE(source.Train());
    const std::string bytes = SavedBytes(source);
    const size_t head = 4 + 32;
    const std::string text = bytes.substr(head + 4);
    // FANN counts a bias neuron in each layer, so the sizes 2, 5 and 1 are written as 3, 6 and 2.
    // An output layer of size 1 would therefore hold nothing but its bias.
    const std::string sizes = LineOf(text, "layer_sizes=");
    ASSERT_EQ(sizes, "layer_sizes=3 6 2 ");
    // The first hidden neuron: 3 incoming connections (two inputs and the bias), then its
    // activation function and steepness. Edited replaces the first match only, so the other
    // neurons keep their values.
    const std::string neurons = "(3, 4, 5.00000000000000000000e-01) ";
    // The first connection comes from neuron 0. The input layer holds neurons 0 to 2, so changing
    // it to 7 points into the hidden layer itself.
    const std::string connections = "connections (connected_to_neuron, weight)=(0, ";
    const std::string garbage = "FANN_FLO_2.1\nrubbish\n";

    const struct {
        const char* what;
        std::string stream;
        // True when Load gets as far as the network text and has taken the stream's range by then.
        // "model cut" is false although its range is complete: a text shorter than S fails before
        // the range is taken.
        bool rangeRead;
    } cases[] = {
        {"range block cut", bytes.substr(0, 20), false},
        {"model cut", bytes.substr(0, bytes.size() - 5), false},
        {"negative S", bytes.substr(0, head) + LittleEndian32(-4), false},
        {"S beyond the stream", bytes.substr(0, head) + LittleEndian32(1 << 30) + "FANN", false},
        {"rubbish", WithModelText(bytes, head, garbage), true},
        {"other version", WithModelText(bytes, head, Edited(text, "FANN_FLO_2.1", "FANN_FLO_2.0")), true},
        {"empty layer", WithModelText(bytes, head, Edited(text, sizes, "layer_sizes=3 0 2 ")), true},
        {"bias-only output layer", WithModelText(bytes, head, Edited(text, sizes, "layer_sizes=3 6 1 ")), true},
        {"fewer sizes than layers", WithModelText(bytes, head, Edited(text, sizes, "layer_sizes=3 6 ")), true},
        {"more sizes than layers", WithModelText(bytes, head, Edited(text, sizes, "layer_sizes=3 6 2 2 ")), true},
        {"no layers", WithModelText(bytes, head, Edited(text, "num_layers=3", "num_layers=0")), true},
        {"neuron missing", WithModelText(bytes, head, Edited(text, neurons, "")), true},
        {"neuron fed by more than the layer before", WithModelText(bytes, head, Edited(text, neurons, "(9, 4, 5.00000000000000000000e-01) ")), true},
        {"unknown activation function", WithModelText(bytes, head, Edited(text, neurons, "(3, 99, 5.00000000000000000000e-01) ")), true},
        {"connection to another layer", WithModelText(bytes, head, Edited(text, connections, Edited(connections, "(0, ", "(7, "))), true},
        {"connection missing", WithModelText(bytes, head, text.substr(0, text.rfind('(')) + "\n"), true},
        {"cascade count beyond its list", WithModelText(bytes, head, Edited(text, "cascade_activation_functions_count=10", "cascade_activation_functions_count=4000000000")), true},
        {"empty cascade list", WithModelText(bytes, head, Edited(text, "cascade_activation_steepnesses_count=4", "cascade_activation_steepnesses_count=0")), true},
        {"shortcut network", WithModelText(bytes, head, Edited(text, "network_type=0", "network_type=1")), true},
        {"scaling without its lines", WithModelText(bytes, head, Edited(text, "scale_included=0", "scale_included=1")), true},
        {"line missing", WithModelText(bytes, head, Edited(text, LineOf(text, "learning_rate=") + "\n", "")), true},
        {"comma decimals", WithModelText(bytes, head, Edited(text, "learning_rate=0.700000", "learning_rate=0,700000")), true},
        {"NUL byte", WithModelText(bytes, head, Edited(text, "num_layers=3", std::string("num_layers=3\0", 13))), true},
        {"text after the connections", WithModelText(bytes, head, text + "(0, 1.0)\n"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TClassifierNeuralNetwork network;
        // Three values, so that the dimension tells the classifier's own range (3) from the one in
        // the stream (2). The vector is gone after this statement; Train works on the copy the
        // network made.
        network.AddPositive(MakeVector({1.0, 2.0, 3.0}).get());
        ASSERT_TRUE(network.Train());
        EXPECT_FALSE(LoadFrom(network, c.stream));
        EXPECT_FALSE(network.HasNetwork());
        EXPECT_EQ(network.Classify(MakeVector({8.0, 8.0}).get()), 0.0);
        EXPECT_TRUE(DirectoryEmpty(dir.Path()));
        EXPECT_EQ(network.GetDimension(), c.rangeRead ? 2 : 3);
    }

    // The intact text still loads after all of them.
    TClassifierNeuralNetwork network;
    // Put together in the same way as the bad streams but without an edit, so the refusals above
    // come from the edits alone.
    ASSERT_TRUE(LoadFrom(network, WithModelText(bytes, head, text)));
    ExpectSameResults(source, network);

    TClassifierNeuralNetwork untrained;
    const std::string empty = SavedBytes(untrained);
    // No dimensions and S = 0, eight zero bytes in all. This is a valid stream: Load succeeds and
    // still drops the network held before.
    EXPECT_EQ(empty, LittleEndian32(0) + LittleEndian32(0));
    EXPECT_TRUE(LoadFrom(network, empty));
    EXPECT_FALSE(network.HasNetwork());
    EXPECT_FALSE(network.GetNormalize());
}

} // namespace

// The fuzz entry of the classifiers' Load driven without a fuzzing engine:
// the valid streams of each kind, made in code, and a fixed series of
// mutations of them (bit flips, bytes set, inserted and removed, cuts,
// 32-bit fields set to extremes, numbers and lines of the model texts
// changed with the size field kept to match). The series is the same on
// every run.

#include <gtest/gtest.h>

#include <doublefann.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "classifiers/classifier_nearest_neighbor.h"
#include "classifiers/classifier_neural_network.h"
#include "classifiers/classifier_svm.h"
#include "tests/classifiers/classifier_test_util.h"
#include "tests/fuzz/classifier_load_fuzz.h"
#include "tests/fuzz/fuzz_random.h"

namespace {


struct TSeed {
    std::string name;
    std::string input;          // kind byte, then the stream
    size_t text = std::string::npos; // where the model text starts in input
    bool mutate = true;
};

std::string Input(TFuzzKind kind, const std::string& stream)
{
    return std::string(1, static_cast<char>(kind)) + stream;
}

// A network file written by FANN itself from fixed weights, so that its
// bytes are the same on every run.
std::string FixedNetworkText(const TempDir& dir)
{
    std::srand(1);
    const unsigned layers[] = {2, 5, 1};
    fann* network = fann_create_standard_array(3, layers);
    const std::string path = dir.File("fixed.net");
    fann_save(network, path.c_str());
    fann_destroy(network);
    const std::string text = ReadFile(path);
    std::filesystem::remove(path);
    return text;
}

std::vector<TSeed> Seeds(const TempDir& dir)
{
    std::vector<TSeed> seeds;
    TClassifierNearestNeighbor nearest;
    nearest.SetCopySamples(true);
    AddSeparableSet(nearest);
    seeds.push_back({"nearest", Input(kFuzzNearestNeighbor, SavedBytes(nearest))});
    TClassifierNearestNeighbor emptyNearest;
    seeds.push_back({"nearest untrained", Input(kFuzzNearestNeighbor, SavedBytes(emptyNearest))});

    const size_t svmText = 1 + 4 + 32 + 96 + 4;
    for (const char* kernel : {"rbf", "linear", "poly", "sigmoid"}) {
        TClassifierSVM svm;
        svm.SetSetting("kernel", kernel);
        AddSeparableSet(svm);
        EXPECT_TRUE(svm.Train());
        seeds.push_back({std::string("svm ") + kernel, Input(kFuzzSVM, SavedBytes(svm)), svmText});
    }
    TClassifierSVM single;
    single.AddPositive(MakeVector({1.0, 2.0}).get());
    EXPECT_TRUE(single.Train());
    seeds.push_back({"svm one class", Input(kFuzzSVM, SavedBytes(single)), svmText});
    TClassifierSVM emptySvm;
    seeds.push_back({"svm untrained", Input(kFuzzSVM, SavedBytes(emptySvm))});

    // The range block of a 2-D set, then the fixed network.
    const std::string text = FixedNetworkText(dir);
    const std::string range = LittleEndian32(2) + LittleEndianDouble(0.5) + LittleEndianDouble(0.5) +
                              LittleEndianDouble(9.5) + LittleEndianDouble(9.5);
    seeds.push_back({"network",
                     Input(kFuzzNeuralNetwork, range + LittleEndian32(static_cast<int32_t>(text.size())) + text),
                     1 + range.size() + 4});
    // A trained network has weights of its own on every run: a seed only.
    TClassifierNeuralNetwork trained;
    trained.SetSetting("maxiterations", "20");
    AddSeparableSet(trained);
    EXPECT_TRUE(trained.Train());
    seeds.push_back({"network trained", Input(kFuzzNeuralNetwork, SavedBytes(trained)), std::string::npos, false});
    TClassifierNeuralNetwork emptyNetwork;
    seeds.push_back({"network untrained", Input(kFuzzNeuralNetwork, SavedBytes(emptyNetwork))});
    return seeds;
}

const int32_t kExtremes[] = {0, 1, -1, 2, 3, 255, 65536, 1 << 30, 0x7fffffff, INT32_MIN};
const char* const kNumbers[] = {"0",          "1",          "-1",          "2",   "3",
                                "99",         "65536",      "2147483647",  "4294967295",
                                "4294967296", "99999999999", "-2147483648", "nan", "1e308", "0,5", ""};

// Replaces the number at or after a random place of the text.
void ChangeNumber(std::string& input, size_t text, TFuzzRandom& random)
{
    size_t at = text + random.Below(input.size() - text);
    while (at < input.size() && !(input[at] >= '0' && input[at] <= '9'))
        ++at;
    if (at == input.size())
        return;
    size_t end = at;
    while (end < input.size() && std::strchr("0123456789.e+-", input[end]))
        ++end;
    if (at > text && input[at - 1] == '-')
        --at;
    input.replace(at, end - at, kNumbers[random.Below(std::size(kNumbers))]);
}

// Removes, repeats or swaps a line of the text.
void ChangeLine(std::string& input, size_t text, TFuzzRandom& random)
{
    std::vector<size_t> starts{text};
    for (size_t i = text; i < input.size(); ++i)
        if (input[i] == '\n' && i + 1 < input.size())
            starts.push_back(i + 1);
    const size_t pick = random.Below(starts.size());
    const size_t start = starts[pick];
    const size_t end = pick + 1 < starts.size() ? starts[pick + 1] : input.size();
    const std::string line = input.substr(start, end - start);
    switch (random.Below(3)) {
    case 0:
        input.erase(start, end - start);
        break;
    case 1:
        input.insert(start, line);
        break;
    default:
        if (pick + 1 < starts.size()) {
            const size_t next = pick + 2 < starts.size() ? starts[pick + 2] : input.size();
            const std::string following = input.substr(end, next - end);
            input.replace(start, next - start, following + line);
        }
    }
}

std::string Mutate(const TSeed& seed, TFuzzRandom& random)
{
    std::string input = seed.input;
    const bool text = seed.text != std::string::npos;
    const size_t rounds = 1 + random.Below(3);
    for (size_t round = 0; round < rounds && input.size() > 1; ++round) {
        const size_t size = input.size();
        const size_t at = 1 + random.Below(size - 1);
        const size_t choice = random.Below(text ? 10 : 6);
        switch (choice) {
        case 0:
            input[at] = static_cast<char>(input[at] ^ (1 << random.Below(8)));
            break;
        case 1:
            input[at] = static_cast<char>(random.Next());
            break;
        case 2:
            input.resize(at);
            break;
        case 3:
            for (size_t n = 1 + random.Below(8); n > 0; --n)
                input.insert(at, 1, static_cast<char>(random.Next()));
            break;
        case 4:
            input.erase(at, 1 + random.Below(16));
            break;
        case 5:
            if (at + 4 <= size)
                input.replace(at, 4, LittleEndian32(kExtremes[random.Below(std::size(kExtremes))]));
            break;
        default:
            // The model text, with S kept equal to its length so that the
            // text itself reaches the checks and the library.
            if (seed.text >= input.size())
                break;
            if (choice < 9)
                ChangeNumber(input, seed.text, random);
            else
                ChangeLine(input, seed.text, random);
            input.replace(seed.text - 4, 4, LittleEndian32(static_cast<int32_t>(input.size() - seed.text)));
        }
    }
    return input;
}

void RunInput(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

class ClassifierLoadFuzz : public InTemporaryDirectory {};

TEST_F(ClassifierLoadFuzz, SeedsAndMutationsNeitherCrashNorLeaveModelsOrFiles)
{
    const std::vector<TSeed> seeds = Seeds(dir);
    FuzzCounts() = TFuzzCounts();
    // The seeds as a starting corpus for a fuzzing engine.
    if (const char* corpus = std::getenv("BRIMSCOPE_FUZZ_CORPUS"))
        for (size_t i = 0; i < seeds.size(); ++i)
            WriteFile(std::string(corpus) + "/seed-" + std::to_string(i), seeds[i].input);
    for (const TSeed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        RunInput(seed.input);
    }
    // Every seed is a valid stream.
    const TFuzzCounts afterSeeds = FuzzCounts();
    EXPECT_EQ(afterSeeds.refused[0] + afterSeeds.refused[1] + afterSeeds.refused[2], 0u);

    TFuzzRandom random(20261219);
    constexpr int kMutationsPerSeed = 600;
    for (const TSeed& seed : seeds) {
        if (!seed.mutate)
            continue;
        for (int i = 0; i < kMutationsPerSeed; ++i)
            RunInput(Mutate(seed, random));
    }
    // The mutations reach both sides of every kind's checks.
    const TFuzzCounts& counts = FuzzCounts();
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_GT(counts.loaded[kind], afterSeeds.loaded[kind]);
        EXPECT_GT(counts.refused[kind], 0u);
    }
    EXPECT_TRUE(DirectoryEmpty(dir.Path())); // no temporary model file stays
}

} // namespace

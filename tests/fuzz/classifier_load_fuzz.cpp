/*
 * Runs one fuzz input through a classifier's whole life: the bytes become a stdio stream in
 * memory, the classifier reads it, answers one query, and is saved and read again. A broken rule
 * ends in abort, which a fuzzing engine records as a crash, while a refused stream is a normal
 * outcome. The kind taken from the first byte has to be passed unchanged to each helper, because
 * they cast the classifier by it.
 */
#include "tests/fuzz/classifier_load_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "classifiers/classifier.h"
#include "classifiers/classifier_nearest_neighbor.h"
#include "classifiers/classifier_neural_network.h"
#include "classifiers/classifier_svm.h"
#include "imaging/feature_vector.h"

namespace {

[[noreturn]] void Fail(const char* what)
{
    // abort need not flush stdio streams, so the message is flushed before it.
    std::fprintf(stderr, "classifier load fuzz: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

std::unique_ptr<TClassifier> Create(unsigned kind)
{
    switch (kind) {
    case kFuzzNearestNeighbor:
        return std::make_unique<TClassifierNearestNeighbor>();
    case kFuzzNeuralNetwork:
        return std::make_unique<TClassifierNeuralNetwork>();
    default:
        return std::make_unique<TClassifierSVM>();
    }
}

bool LoadBytes(TClassifier& classifier, std::string bytes)
{
    // The stream reads straight from bytes, which is a copy owned by this function and outlives
    // the fclose below.
    FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!stream)
        Fail("fmemopen failed");
    const bool loaded = classifier.Load(stream);
    std::fclose(stream);
    return loaded;
}

std::string SaveBytes(TClassifier& classifier)
{
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);
    if (!stream)
        Fail("open_memstream failed");
    const bool saved = classifier.Save(stream);
    // Closing comes before the string is built: buffer and length are only final after a flush or
    // close. The buffer then belongs to the caller, hence the free.
    std::fclose(stream);
    std::string bytes(buffer, length);
    std::free(buffer);
    if (!saved)
        Fail("Save of a loaded classifier failed");
    return bytes;
}

// The length that reaches the loaded model: the network's input count, the
// stored samples' length, else the range's dimension.
uint32_t QueryLength(const TClassifier& classifier, unsigned kind)
{
    if (kind == kFuzzNeuralNetwork)
        return static_cast<const TClassifierNeuralNetwork&>(classifier).GetNetworkInputs();
    if (kind == kFuzzNearestNeighbor) {
        // A nearest neighbour model may hold samples of one class only, so the negatives stand in
        // when there are no positives.
        const auto& samples = classifier.GetPositives().items.empty() ? classifier.GetNegatives().items
                                                                      : classifier.GetPositives().items;
        return samples.empty() ? 0 : samples.front()->GetLength();
    }
    return classifier.GetDimension() > 0 ? static_cast<uint32_t>(classifier.GetDimension()) : 2;
}

bool HasModel(const TClassifier& classifier, unsigned kind)
{
    switch (kind) {
    case kFuzzNearestNeighbor:
        return !classifier.GetPositives().items.empty() || !classifier.GetNegatives().items.empty();
    case kFuzzNeuralNetwork:
        return static_cast<const TClassifierNeuralNetwork&>(classifier).HasNetwork();
    default:
        return static_cast<const TClassifierSVM&>(classifier).HasModel();
    }
}

} // namespace

TFuzzCounts& FuzzCounts()
{
    // One object for the whole process: the counts add up over inputs until a caller assigns a
    // fresh TFuzzCounts.
    static TFuzzCounts counts;
    return counts;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // A first byte of 7 gives 7 % 3 = 1, the neural network.
    const unsigned kind = data[0] % 3;
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::unique_ptr<TClassifier> classifier = Create(kind);
    const bool loaded = LoadBytes(*classifier, stream);
    (loaded ? FuzzCounts().loaded : FuzzCounts().refused)[kind]++;
    if (!loaded && HasModel(*classifier, kind))
        Fail("a failed Load left a model");

    TFeatureVector query;
    query.SetLength(QueryLength(*classifier, kind));
    // The values repeat from -0.5 to 1.0 in steps of 0.25, so the query has negative, zero and
    // positive entries and is the same on each run.
    for (uint32_t i = 0; i < query.GetLength(); ++i)
        query.GetData()[i] = 0.25 * static_cast<double>(i % 7) - 0.5;
    const double result = classifier->Classify(&query);
    if (!loaded && result != 0.0)
        Fail("a classifier without a model answered");
    if (!loaded)
        return 0;

    // What the libraries write for a model they read is read again.
    const std::unique_ptr<TClassifier> again = Create(kind);
    // A failed Save aborts inside SaveBytes, so a false here comes from the second Load.
    if (!LoadBytes(*again, SaveBytes(*classifier)))
        Fail("a saved classifier does not load again");
    return 0;
}

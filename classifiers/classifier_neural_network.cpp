/*
 * Trains, runs and stores a small FANN network over the samples held in the positive and negative
 * lists. Train pads or cuts them into a matrix, trains a local network on it and moves that into
 * net only at the end, so net is either null or ready to run. Classify sends a prepared copy of
 * the query through net. Save and Load carry the network as FANN's own file, passed through a
 * temporary file and stored as a blob behind the range block.
 */
#include "classifiers/classifier_neural_network.h"

// The double-precision build: fann_type is double.
#include <doublefann.h>
#include <fann_cpp.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "classifiers/classifier_numbers.h"
#include "classifiers/classifier_stream.h"
#include "classifiers/model_check.h"

using namespace classifier_stream;
using namespace classifier_numbers;

TClassifierNeuralNetwork::TClassifierNeuralNetwork()
{
    name = "NeuralNetwork";
    normalize = true;
    SetCopySamples(true);
    settings["hiddenlayers"] = "1";
    settings["maxiterations"] = "1000";
    settings["maxerror"] = "0.0000001";
}

// Has to stand in this file: the header only forward-declares the FANN classes, and unique_ptr
// needs them complete to delete them.
TClassifierNeuralNetwork::~TClassifierNeuralNetwork()
{
    Release();
}

void TClassifierNeuralNetwork::Release()
{
    net.reset();
    trainingData.reset();
}

unsigned TClassifierNeuralNetwork::GetNetworkInputs() const
{
    return net ? net->get_num_input() : 0;
}

std::vector<unsigned> TClassifierNeuralNetwork::GetLayerSizes() const
{
    return std::vector<unsigned>(layers, layers + layerCount);
}

bool TClassifierNeuralNetwork::Train()
{
    // The old network goes first, so a Train that fails at a later step leaves none and Classify
    // answers 0.0.
    Release();
    if (normalize) {
        ComputeRange();
        NormalizeSamples();
    }
    // More hidden layers than the layer table holds are cut to its size; a
    // negative epoch count trains no epoch (the library counts unsigned).
    // The settings read as atoi and atof read them in the C locale.
    hiddenLayers = std::min(SettingInt(GetSetting("hiddenlayers")), kMaxHiddenLayers);
    maxIterations = std::max(SettingInt(GetSetting("maxiterations")), 0);
    maxError = NarrowToFloat(SettingDouble(GetSetting("maxerror")));

    auto network = std::make_unique<FANN::neural_net>();
    auto data = std::make_unique<FANN::training_data>();
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    if (positives.items.empty())
        return false;
    const uint32_t n = positives.items.front()->GetLength();
    if (n == 0) {
        std::fputs("Neural network: the samples hold no values\n", stdout);
        std::fflush(stdout);
        return false;
    }

    // Rows of n inputs: a shorter sample is padded with zeros, a longer one
    // cut, so no row reads past its sample.
    const size_t count = positives.items.size() + negatives.items.size();
    std::vector<std::vector<fann_type>> inputs;
    std::vector<fann_type> targets;
    inputs.reserve(count);
    for (const TFeatureVectorList* list : {&positives, &negatives})
        for (const TFeatureVector* sample : list->items) {
            std::vector<fann_type> row(n, 0.0);
            std::copy_n(sample->GetData(), std::min(n, sample->GetLength()), row.begin());
            inputs.push_back(std::move(row));
            targets.push_back(list == &positives ? 1.0 : 0.0);
        }
    // Addresses are taken only after both vectors are full: targets grows without a reserve, so
    // one taken earlier could dangle.
    std::vector<fann_type*> inputRows;
    std::vector<fann_type*> targetRows;
    for (size_t i = 0; i < count; ++i) {
        inputRows.push_back(inputs[i].data());
        targetRows.push_back(&targets[i]);
    }
    // The library copies the rows, which lets the local vectors end with this call while
    // trainingData lives on.
    data->set_train_data(static_cast<unsigned>(count), n, inputRows.data(), 1, targetRows.data());

    layerCount = 0;
    layers[layerCount++] = n;
    // Two hidden layers over 3 inputs give 3, 5, 5, 1. A count of zero or less adds none and joins
    // the inputs straight to the output.
    for (int32_t i = 0; i < hiddenLayers; ++i)
        layers[layerCount++] = 5;
    layers[layerCount++] = 1;

    trainingData = std::move(data);
    if (!network->create_standard_array(layerCount, layers))
        return false;
    network->train_on_data(*trainingData, static_cast<unsigned>(maxIterations), 0, maxError);
    // Resets the error and measures it again over all rows, so get_MSE below tells of the final
    // weights and not of the last epoch's running sum.
    network->test_data(*trainingData);
    network->print_connections();
    std::fflush(stdout);
    trainingError = network->get_MSE();
    net = std::move(network);
    return true;
}

double TClassifierNeuralNetwork::Classify(const TFeatureVector* query)
{
    if (!net || !query || query->GetLength() != net->get_num_input())
        return 0.0;
    const std::unique_ptr<TFeatureVector> copy = PrepareQuery(query);
    const fann_type* out = net->run(copy->GetData());
    // An output of 0.75 becomes 0.5, and 0.5, midway between the two targets, becomes 0.0.
    return 2.0 * out[0] - 1.0;
}

bool TClassifierNeuralNetwork::Save(FILE* stream)
{
    std::string bytes;
    if (net) {
        const auto save = [this](const std::string& path) {
            const TCLocaleScope cNumbers;
            return net->save(path);
        };
        // Runs before the stream gets its first byte, so a failure here writes nothing to it.
        if (!SaveThroughFile("nn-temp-", save, bytes))
            return false;
    }
    return SaveRange(stream) && WriteBlob(stream, bytes);
}

bool TClassifierNeuralNetwork::Load(FILE* stream)
{
    // The network held before is gone whatever the stream holds.
    net.reset();
    TRange range;
    std::string bytes;
    if (!ReadRange(stream, range) || !ReadBlob(stream, bytes))
        return false;
    // Taken before the move below, which may leave range empty.
    normalize = range.dimension > 0;
    ApplyRange(std::move(range));
    if (bytes.empty())
        return true;
    // The library trusts every count of the network file it reads.
    if (!model_check::IsReadableFannNetwork(bytes))
        return false;
    auto loaded = std::make_unique<FANN::neural_net>();
    const auto load = [&loaded](const std::string& path) {
        const TCLocaleScope cNumbers;
        return loaded->create_from_file(path);
    };
    if (!LoadThroughFile("nn-temp-", bytes, load))
        return false;
    net = std::move(loaded);
    return true;
}

#pragma once
// Fully connected feed-forward network (FANN, double precision). Positive
// samples train towards 1.0, negative ones towards 0.0; Classify maps the
// output onto [-1, 1].

#include <memory>
#include <vector>

#include "classifiers/classifier.h"

namespace FANN {
class neural_net;
class training_data;
} // namespace FANN

class TClassifierNeuralNetwork : public TClassifier {
public:
    // The input layer, at most this many hidden layers, the output layer.
    static constexpr int kMaxHiddenLayers = 32;

    TClassifierNeuralNetwork();
    ~TClassifierNeuralNetwork() override;

    // Stream: range block, S and the FANN network file (S = 0 when there
    // is no network).
    bool Load(FILE* stream) override;
    bool Save(FILE* stream) override;
    bool Train() override;
    // 2 x output - 1; 0.0 without a network or for a query whose length is
    // not the network's input count.
    double Classify(const TFeatureVector* query) override;

    bool HasNetwork() const { return net != nullptr; }
    // The input count of the network; 0 without one.
    unsigned GetNetworkInputs() const;
    // The layer sizes of the last Train: input, hidden layers, output.
    std::vector<unsigned> GetLayerSizes() const;
    int32_t GetHiddenLayers() const { return hiddenLayers; }
    int32_t GetMaxIterations() const { return maxIterations; }
    float GetMaxError() const { return maxError; }
    float GetTrainingError() const { return trainingError; }

private:
    void Release();

    std::unique_ptr<FANN::neural_net> net;
    std::unique_ptr<FANN::training_data> trainingData;
    unsigned layers[kMaxHiddenLayers + 2] = {};
    unsigned layerCount = 0;
    int32_t hiddenLayers = 0;
    int32_t maxIterations = 0;
    float maxError = 0.0f;
    float trainingError = 0.0f;
};

#pragma once
// One fuzz input for the three classifiers' Load: the first byte chooses the
// kind (its value modulo 3), the rest is the stream.

#include <cstddef>
#include <cstdint>

enum TFuzzKind : uint8_t { kFuzzNearestNeighbor = 0, kFuzzNeuralNetwork = 1, kFuzzSVM = 2 };

// How many inputs of each kind loaded and how many were refused, so that a
// run can show that its inputs reached the libraries.
struct TFuzzCounts {
    size_t loaded[3] = {};
    size_t refused[3] = {};
};
TFuzzCounts& FuzzCounts();

// Loads the stream into a fresh classifier of the kind, classifies a query
// of the loaded length, and when the Load succeeded saves the classifier
// and loads what it saved once more. Aborts when a failed Load left a model
// or a saved stream does not load again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

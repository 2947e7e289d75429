#pragma once
// Nearest neighbour in L1 distance: a query takes the label of the nearest
// stored sample. Training only keeps the samples.

#include "classifiers/classifier.h"

class TClassifierNearestNeighbor : public TClassifier {
public:
    TClassifierNearestNeighbor();
    ~TClassifierNearestNeighbor() override;

    // Stream: L, P, P x L values, N, N x L values (32-bit counts and
    // doubles, little-endian); L is the length of the first sample.
    bool Load(FILE* stream) override;
    bool Save(FILE* stream) override;
    // +1.0 nearest to a positive sample, -1.0 to a negative one, 0.0
    // without a sample to compare with. Positives win ties.
    double Classify(const TFeatureVector* query) override;
};

/*
 * Turns a type word into a new classifier that the caller alone owns; nothing is registered or
 * shared, so two calls with one word give two independent objects.
 */
#include "classifiers/classifier_factory.h"

#include "classifiers/classifier_nearest_neighbor.h"
#include "classifiers/classifier_neural_network.h"
#include "classifiers/classifier_svm.h"

std::unique_ptr<TClassifier> TClassifierFactory::Create(const std::string& type)
{
    if (type == "nearest")
        return std::make_unique<TClassifierNearestNeighbor>();
    if (type == "neural")
        return std::make_unique<TClassifierNeuralNetwork>();
    if (type == "svm")
        return std::make_unique<TClassifierSVM>();
    return nullptr;
}

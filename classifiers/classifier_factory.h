#pragma once
// The classifier holder that the controller hands to the built-in functions.

#include <memory>
#include <string>
#include <vector>

#include "classifiers/classifier.h"

class TClassifierFactory {
public:
    TClassifierFactory() = default;
    ~TClassifierFactory() = default;
    TClassifierFactory(const TClassifierFactory&) = delete;
    TClassifierFactory& operator=(const TClassifierFactory&) = delete;

    // "nearest", "neural" or "svm" (exact words); null for any other text.
    static std::unique_ptr<TClassifier> Create(const std::string& type);

private:
    std::vector<std::unique_ptr<TClassifier>> classifiers;
};

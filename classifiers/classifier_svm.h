#pragma once
// Two-class support vector machine (libsvm, C-SVC). Positive samples get the
// label +1, negative ones -1; the setting "kernel" chooses the kernel.

#include <memory>

#include "classifiers/classifier.h"

struct svm_parameter;
struct svm_model;

class TClassifierSVM : public TClassifier {
public:
    TClassifierSVM();
    ~TClassifierSVM() override;

    // Stream: range block, the 96-byte parameter block, S and the libsvm
    // model file (S = 0 when there is no model).
    bool Load(FILE* stream) override;
    bool Save(FILE* stream) override;
    bool Train() override;
    // +1.0 or -1.0; 0.0 without a model.
    double Classify(const TFeatureVector* query) override;

    bool HasModel() const { return model != nullptr; }
    int32_t GetRows() const { return rows; }
    const svm_parameter& GetParameters() const { return *parameters; }

private:
    struct TProblem;

    void FreeModel();
    void SetDefaultParameters();
    void BuildProblem();
    void AddProblemRow(const TFeatureVector* sample, double label);
    void ApplySettings();

    std::unique_ptr<TProblem> problem;
    std::unique_ptr<svm_parameter> parameters;
    svm_model* model = nullptr;
    int32_t rows = 0;
};

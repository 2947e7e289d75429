#pragma once
// The classifier variable: one classifier of one of the three kinds, owned
// by the variable. Visual concepts learned with it keep a weak reference to
// that classifier, which ends as soon as the variable deletes or replaces
// it.

#include <memory>
#include <string>

#include "classifiers/classifier.h"
#include "interpreter/var.h"

class TVarClassifier : public TVar {
public:
    TVarClassifier();
    ~TVarClassifier() override;

    std::unique_ptr<TVar> CreateNew() const override;
    // Takes the other variable's type word and makes a fresh classifier of
    // that kind (default settings, no samples); nothing else is copied, and
    // assigning a variable to itself gives it a fresh classifier too.
    void Assign(const TVar* other) override;
    std::string GetDescription() const override;

    // Deletes the classifier held, then makes a new one for "nearest",
    // "svm" or "neural"; any other word leaves the variable empty.
    void SetClassifierType(const std::string& type);
    std::string GetClassifierType() const { return classifierType; }

    // The variable keeps ownership.
    TClassifier* GetClassifier() const { return classifier.get(); }
    // A reference that expires when the classifier is deleted or replaced.
    std::weak_ptr<TClassifier> GetClassifierReference() const { return classifier; }

private:
    std::string classifierType;
    // The only owning pointer: concepts hold weak references to it.
    std::shared_ptr<TClassifier> classifier;
};

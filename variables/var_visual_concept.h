#pragma once
// A learned visual concept: the names of the feature vectors whose values,
// laid end to end, make up one segment's sample, and a reference to the
// classifier that was trained on such samples. The classifier belongs to the
// classifier variable it was learned with; the reference ends (reads as
// null) as soon as that variable deletes or replaces its classifier.

#include <cstdint>
#include <memory>
#include <string>

#include "classifiers/classifier.h"
#include "interpreter/string_list.h"
#include "interpreter/var.h"

class TImageSegment;

class TVarVisualConcept : public TVar {
public:
    TVarVisualConcept();
    ~TVarVisualConcept() override;

    std::unique_ptr<TVar> CreateNew() const override;
    // Copies label, feature names and feature length; the classifier
    // reference is kept as it was (a new concept thus has none).
    void Assign(const TVar* other) override;
    std::string GetDescription() const override;

    // Null when the concept was never learned or its classifier is gone.
    TClassifier* GetClassifier() const { return classifier.lock().get(); }
    void SetClassifier(std::weak_ptr<TClassifier> reference) { classifier = std::move(reference); }

    TStringList* GetFeatureNames() const { return featureNames.get(); }
    int32_t GetFeatureLength() const { return featureLength; }
    void SetFeatureLength(int32_t length) { featureLength = length; }
    std::string GetLabel() const { return label; }

    // Fills the sample (already of the feature length) with the segment's
    // vectors of the concept's names, end to end. False, with the sample
    // left zeroed, when a named vector is missing or the lengths do not add
    // up to the feature length.
    bool FillSample(const TImageSegment& segment, TFeatureVector& sample) const;

private:
    std::string label;
    std::weak_ptr<TClassifier> classifier;
    std::unique_ptr<TStringList> featureNames;
    int32_t featureLength = 0;
};

// Concept locations: a variable class that holds nothing. Locating a concept
// tags the segments of the images themselves.
class TVarVisualConceptLocations : public TVar {
public:
    TVarVisualConceptLocations();
    ~TVarVisualConceptLocations() override;

    std::unique_ptr<TVar> CreateNew() const override;
    void Assign(const TVar* other) override;
    std::string GetDescription() const override;
};

/*
 * Implements the learned concept and an empty companion variable for locations. FillSample turns a
 * segment into classifier input by looking up each stored feature name and appending its values in
 * list order. That order fixes which sample position holds which value, so Assign copies the names
 * together with the length.
 */
#include "variables/var_visual_concept.h"

#include <algorithm>

#include "imaging/feature_vector.h"
#include "imaging/segment.h"

TVarVisualConcept::TVarVisualConcept() : featureNames(std::make_unique<TStringList>())
{
    typeName = "visualconcept";
}

TVarVisualConcept::~TVarVisualConcept() = default;

std::unique_ptr<TVar> TVarVisualConcept::CreateNew() const
{
    return std::make_unique<TVarVisualConcept>();
}

void TVarVisualConcept::Assign(const TVar* other)
{
    const auto* source = dynamic_cast<const TVarVisualConcept*>(other);
    if (!source || source == this)
        return;
    label = source->label;
    featureNames->Assign(*source->featureNames);
    featureLength = source->featureLength;
}

std::string TVarVisualConcept::GetDescription() const
{
    return "visualconcept";
}

bool TVarVisualConcept::FillSample(const TImageSegment& segment, TFeatureVector& sample) const
{
    sample.Clear();
    double* out = sample.GetData();
    // The limit is the sample's own length, not featureLength, so the caller must size the sample
    // beforehand.
    const uint32_t total = sample.GetLength();
    uint32_t filled = 0;
    const TFeatureVectorList& vectors = *segment.GetFeatures();
    for (const std::string& feature : featureNames->lines) {
        const TFeatureVector* vector = vectors.Find(feature);
        // Since filled never exceeds total, the subtraction cannot wrap. With total 10 and filled
        // 6, a vector of 5 values is refused because only 4 places remain.
        if (!vector || vector->GetLength() > total - filled) {
            sample.Clear();
            return false;
        }
        std::copy(vector->GetData(), vector->GetData() + vector->GetLength(), out + filled);
        filled += vector->GetLength();
    }
    // Catches samples that end short, such as 8 values for 10 places. An empty name list passes
    // only for a zero-length sample.
    if (filled != total) {
        sample.Clear();
        return false;
    }
    return true;
}

TVarVisualConceptLocations::TVarVisualConceptLocations()
{
    typeName = "visualconceptlocations";
}

TVarVisualConceptLocations::~TVarVisualConceptLocations() = default;

std::unique_ptr<TVar> TVarVisualConceptLocations::CreateNew() const
{
    return std::make_unique<TVarVisualConceptLocations>();
}

void TVarVisualConceptLocations::Assign(const TVar*) {}

std::string TVarVisualConceptLocations::GetDescription() const
{
    return "visualconceptlocations";
}

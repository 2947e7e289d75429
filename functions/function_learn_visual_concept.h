#pragma once

#include <cstdint>
#include <string>

#include "interpreter/function.h"
#include "interpreter/string_list.h"

class TClassifier;
class TVarDatabase;
class TVarVisualConcept;

// concept = learnvisualconcept(positives, negatives, classifier): trains the
// classifier variable's classifier on one sample per segment of the images
// of a positive and a negative database.
class TFunctionLearnVisualConcept : public TFunction {
public:
    TFunctionLearnVisualConcept();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    std::unique_ptr<TVar> CreateResultVariable() override;
    bool ExecuteWithResult(TVar* destination, const TParameterList& parameters) override;

    // The names of the first positive segment's vectors that the first
    // negative segment has too, in the positive's order, and the sum of
    // their lengths (in the positive segment).
    static void SelectFeatures(const TVarDatabase& positives, const TVarDatabase& negatives,
                               TStringList& names, int32_t& length);
    // Hands the concept sample of every segment of both databases to the
    // concept's classifier (copy mode on) and trains it once. A segment that
    // lacks a named vector, or whose vectors add up to another length, gives
    // no sample; their number is returned in skipped. False when the
    // classifier did not train.
    static bool TrainFromDatabases(const TVarVisualConcept& concept, TClassifier& classifier,
                                   const TVarDatabase& positives, const TVarDatabase& negatives,
                                   size_t& skipped);
};

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "interpreter/function.h"

class TClassifier;
class TImageSegment;
class TVarImage;
class TVarVisualConcept;

// findvisualconceptlocations(a, concept, "tree"): classifies every segment
// of an image, or of every image of a database, and tags the segments where
// the concept is found; every other segment gets the empty tag.
class TFunctionFindVisualConceptLocations : public TFunction {
public:
    TFunctionFindVisualConceptLocations();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    std::unique_ptr<TVar> CreateResultVariable() override;
    bool Execute(const TParameterList& parameters) override;

    // The concept's classifier when it can classify the concept's samples:
    // the classifier variable still holds it and it was trained on samples
    // of the concept's length. Otherwise prints why and returns null.
    static TClassifier* UsableClassifier(const TVarVisualConcept& concept,
                                         const TTextCallback& print);
    // Calls found for every segment of the image, in segment order, with
    // whether the concept is there (the classifier's answer above 0). A
    // segment without a valid concept sample is not found; the number of
    // such segments is added to unclassified.
    static void ClassifySegments(const TVarImage& image, const TVarVisualConcept& concept,
                                 TClassifier& classifier,
                                 const std::function<void(TImageSegment&, bool)>& found,
                                 size_t& unclassified);
    // ClassifySegments for every image in order, found being called on
    // this thread, image by image. The nearest-neighbour and svm
    // classifiers, whose Classify only reads the model (libsvm's prediction
    // is re-entrant), classify the images on a pool of workers; any other
    // classifier (a FANN network keeps state while it runs) classifies
    // them on this thread, one after the other.
    static void ClassifyImages(const std::vector<TVarImage*>& images, const TVarVisualConcept& concept,
                               TClassifier& classifier,
                               const std::function<void(TVarImage&, TImageSegment&, bool)>& found,
                               size_t& unclassified);
};

// The message for segments that could not be classified.
std::string UnclassifiedMessage(size_t count);

#include "functions/function_find_visual_concept_locations.h"

#include <typeinfo>

#include "classifiers/classifier.h"
#include "classifiers/classifier_nearest_neighbor.h"
#include "classifiers/classifier_svm.h"
#include "functions/function_common.h"
#include "functions/work_pool.h"
#include "imaging/feature_vector.h"
#include "imaging/segment.h"
#include "interpreter/text.h"
#include "variables/var_database.h"
#include "variables/var_image.h"
#include "variables/var_visual_concept.h"

TFunctionFindVisualConceptLocations::TFunctionFindVisualConceptLocations()
{
    name = "findvisualconceptlocations";
    // Registered with this type, but without a result: only the call form
    // runs.
    hasResult = false;
    resultType = "visualconceptlocations";
    minParams = 3;
    maxParams = 3;
}

void TFunctionFindVisualConceptLocations::ShowHelp()
{
    PrintLines({
        "Name:        FindVisualConceptLocations",
        "Description: Locates a 'visualconcept' in segments of an 'image'",
        "Syntax:      findvisualconceptlocations(image, concept, \"tree\")",
        "Parameters:  1 - 'image'",
        "             2 - 'visualconcept'",
        "             3 - tag",
    });
}

bool TFunctionFindVisualConceptLocations::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "variable", "string"});
}

std::unique_ptr<TVar> TFunctionFindVisualConceptLocations::CreateResultVariable()
{
    return std::make_unique<TVarVisualConceptLocations>();
}

// Guards against a concept and a classifier that no longer fit together: the classifier may be
// gone, or its samples may differ in length from what the concept builds. Classifying is only
// tried after both have been ruled out.
TClassifier* TFunctionFindVisualConceptLocations::UsableClassifier(
    const TVarVisualConcept& concept, const TTextCallback& print)
{
    TClassifier* classifier = concept.GetClassifier();
    if (!classifier) {
        print("The visual concept has no classifier (never learned, made by an assignment, or "
              "its classifier variable was deleted or given a new classifier): learn it again");
        return nullptr;
    }
    const TFeatureVectorList& positives = classifier->GetPositives();
    const TFeatureVectorList& negatives = classifier->GetNegatives();
    // Either list can be empty, so the negatives stand in when there are no positives. Only the
    // first sample is measured, which relies on all held samples having one length.
    const TFeatureVectorList& held = positives.items.empty() ? negatives : positives;
    // The length is signed and must be found positive before the cast: -1 would turn into
    // 4294967295. The empty test comes first because front() needs an element.
    if (held.items.empty() || concept.GetFeatureLength() <= 0 ||
        held.items.front()->GetLength() != static_cast<uint32_t>(concept.GetFeatureLength())) {
        print("The visual concept's classifier was trained on samples of another length: "
              "learn the concept again");
        return nullptr;
    }
    return classifier;
}

// Example: three segments with the answers 0.7 and 0 and, for the last, no sample. The callback
// gets true, false, false, and unclassified grows by 1.
void TFunctionFindVisualConceptLocations::ClassifySegments(
    const TVarImage& image, const TVarVisualConcept& concept, TClassifier& classifier,
    const std::function<void(TImageSegment&, bool)>& found, size_t& unclassified)
{
    // One buffer serves all segments. It gets the concept's length once, and FillSample writes
    // each segment's values over those of the one before.
    TFeatureVector sample;
    sample.SetLength(static_cast<uint32_t>(concept.GetFeatureLength()));
    for (TImageSegment* segment : image.GetSegments()->segments) {
        if (!concept.FillSample(*segment, sample)) {
            ++unclassified;
            // The callback runs for these segments too; otherwise LocateInImage would leave them
            // with a tag from an earlier run.
            found(*segment, false);
            continue;
        }
        // Not a number is not above 0 either.
        found(*segment, classifier.Classify(&sample) > 0.0);
    }
}

namespace {

// What classifying one image gives the command's thread.
struct TVerdicts {
    std::vector<char> found;  // per segment, in order
    size_t unclassified = 0;
};

bool ClassifiesOnSeveralThreads(const TClassifier& classifier)
{
    return typeid(classifier) == typeid(TClassifierNearestNeighbor) ||
           typeid(classifier) == typeid(TClassifierSVM);
}

}  // namespace

void TFunctionFindVisualConceptLocations::ClassifyImages(
    const std::vector<TVarImage*>& images, const TVarVisualConcept& concept, TClassifier& classifier,
    const std::function<void(TVarImage&, TImageSegment&, bool)>& found, size_t& unclassified)
{
    const auto job = [&](size_t index, size_t, TVerdicts& verdicts, TWorkPool::TTurn&) {
        verdicts.found.clear();
        verdicts.unclassified = 0;
        ClassifySegments(
            *images[index], concept, classifier,
            [&verdicts](TImageSegment&, bool there) { verdicts.found.push_back(there); },
            verdicts.unclassified);
    };
    TOrderedWork<TVerdicts> work(images.size(), job, TWorkPool::kPixelBudget,
                                 ClassifiesOnSeveralThreads(classifier) ? 0 : TWorkPool::kCallerOnly);
    for (TVarImage* image : images) {
        const TVerdicts& verdicts = work.Take();
        const auto& segments = image->GetSegments()->segments;
        for (size_t s = 0; s < segments.size(); ++s)
            found(*image, *segments[s], verdicts.found[s] != 0);
        unclassified += verdicts.unclassified;
    }
}

std::string UnclassifiedMessage(size_t count)
{
    // The cast is needed because %d reads an int, while size_t is wider on 64-bit platforms.
    return FormatString("%d segments lack a feature of the concept or have vectors of another "
                        "length; they were taken as not showing it",
                        static_cast<int>(count));
}

bool TFunctionFindVisualConceptLocations::Execute(const TParameterList& parameters)
{
    const TImageOrDatabase target = FindImageOrDatabase(varList, parameters[0]);
    const auto* concept =
        dynamic_cast<const TVarVisualConcept*>(varList ? varList->FindVariable(parameters[1])
                                                       : nullptr);
    const std::string tag = UnquotedWord(parameters[2]);
    if (!target.image && !target.database) {
        Print(kNotImageOrDatabase);
        return false;
    }
    if (!concept) {
        Print("Second parameter is not of type 'visualconcept'");
        return false;
    }
    TClassifier* classifier = UsableClassifier(*concept, onOutput);
    if (!classifier)
        return false;
    size_t unclassified = 0;
    // Each segment's tag becomes the tag where the concept is found, and
    // the empty text elsewhere.
    ClassifyImages(
        ImagesOf(target), *concept, *classifier,
        [&tag](TVarImage&, TImageSegment& segment, bool found) { segment.SetTag(found ? tag : std::string()); },
        unclassified);
    if (unclassified > 0)
        Print(UnclassifiedMessage(unclassified));
    return true;
}

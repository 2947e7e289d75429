#include "functions/function_learn_visual_concept.h"

#include "classifiers/classifier.h"
#include "imaging/feature_vector.h"
#include "imaging/segment.h"
#include "interpreter/text.h"
#include "variables/var_classifier.h"
#include "variables/var_database.h"
#include "variables/var_visual_concept.h"

namespace {

// Needs a first image with at least one segment, as front() of an empty vector is undefined.
// ExecuteWithResult checks this for both databases before SelectFeatures is called.
const TFeatureVectorList& FirstSegmentFeatures(const TVarDatabase& database)
{
    return *database.GetImage(0)->GetSegments()->segments.front()->GetFeatures();
}

// The length of the samples the classifier already holds; 0 when none.
uint32_t HeldSampleLength(const TClassifier& classifier)
{
    // The first sample found speaks for all, positives before negatives, which relies on every
    // held sample having the same length.
    for (const TFeatureVectorList* list : {&classifier.GetPositives(), &classifier.GetNegatives()})
        if (!list->items.empty())
            return list->items.front()->GetLength();
    return 0;
}

// Asks the lists themselves, because a HeldSampleLength of 0 could also come from a held sample
// without values.
bool HasSamples(const TClassifier& classifier)
{
    return !classifier.GetPositives().items.empty() || !classifier.GetNegatives().items.empty();
}

} // namespace

TFunctionLearnVisualConcept::TFunctionLearnVisualConcept()
{
    name = "learnvisualconcept";
    hasResult = true;
    resultType = "visualconcept";
    minParams = 3;
    maxParams = 3;
}

void TFunctionLearnVisualConcept::ShowHelp()
{
    PrintLines({
        "Name:        LearnVisualConcept",
        "Description: Learns a visual concept from two 'database' variables, with",
        "             positive and negative examples, and applying a classifier to them",
        "Syntax:      concept = learnvisualconcept(positives, negatives, classifier)",
        "Returns:     'visualconcept'",
        "Parameters:  1 - 'database'",
        "             2 - 'database'",
        "             3 - 'classifier'",
    });
}

bool TFunctionLearnVisualConcept::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "variable", "variable"});
}

std::unique_ptr<TVar> TFunctionLearnVisualConcept::CreateResultVariable()
{
    return std::make_unique<TVarVisualConcept>();
}

// Only the first segment of each first image is consulted. If it has A (64 values), B (12) and C
// (9) on the positive side and B and A on the negative side, the names are A, B and the length is
// 76. The order and the lengths follow the positive side; the lengths on the negative side are not
// compared here.
void TFunctionLearnVisualConcept::SelectFeatures(const TVarDatabase& positives,
                                                 const TVarDatabase& negatives,
                                                 TStringList& names, int32_t& length)
{
    names.lines.clear();
    length = 0;
    const TFeatureVectorList& negative = FirstSegmentFeatures(negatives);
    for (const TFeatureVector* vector : FirstSegmentFeatures(positives).items) {
        if (!negative.Find(vector->Name()))
            continue;
        names.lines.push_back(vector->Name());
        length += static_cast<int32_t>(vector->GetLength());
    }
}

// The samples are added to whatever the classifier already holds, as nothing is cleared here. The
// concept's names and length must be set before the call, since they decide what a sample consists
// of.
bool TFunctionLearnVisualConcept::TrainFromDatabases(const TVarVisualConcept& concept,
                                                     TClassifier& classifier,
                                                     const TVarDatabase& positives,
                                                     const TVarDatabase& negatives,
                                                     size_t& skipped)
{
    skipped = 0;
    TFeatureVector sample;
    sample.SetLength(static_cast<uint32_t>(concept.GetFeatureLength()));
    // Must come before the first sample is added. The same local buffer is refilled for each
    // segment and ends with this method, so the classifier has to keep copies and not its address.
    classifier.SetCopySamples(true);
    for (const TVarDatabase* database : {&positives, &negatives}) {
        const bool positive = database == &positives;
        for (const auto& image : database->GetImages()) {
            for (const TImageSegment* segment : image->GetSegments()->segments) {
                // A segment that does not fit is counted and passed over, so a few incomplete
                // segments do not stop the learning.
                if (!concept.FillSample(*segment, sample)) {
                    ++skipped;
                    continue;
                }
                if (positive)
                    classifier.AddPositive(&sample);
                else
                    classifier.AddNegative(&sample);
            }
        }
    }
    return classifier.Train();
}

bool TFunctionLearnVisualConcept::ExecuteWithResult(TVar* destination,
                                                    const TParameterList& parameters)
{
    auto* concept = dynamic_cast<TVarVisualConcept*>(destination);
    if (!concept) {
        Print("Destination is not of type 'visualconcept'");
        return false;
    }
    const auto find = [this](const std::string& parameter) {
        return varList ? varList->FindVariable(parameter) : nullptr;
    };
    const auto* positives = dynamic_cast<const TVarDatabase*>(find(parameters[0]));
    const auto* negatives = dynamic_cast<const TVarDatabase*>(find(parameters[1]));
    const auto* classifierVariable = dynamic_cast<const TVarClassifier*>(find(parameters[2]));
    if (!positives) {
        Print("First parameter is not of type 'database'");
        return false;
    }
    if (!negatives) {
        Print("Second parameter is not of type 'database'");
        return false;
    }
    if (!classifierVariable || !classifierVariable->GetClassifier()) {
        Print("Third parameter is not of type 'classifier'");
        return false;
    }
    if (positives->GetImages().empty()) {
        Print("First database does not contain images");
        return false;
    }
    if (negatives->GetImages().empty()) {
        Print("Second database does not contain images");
        return false;
    }
    if (positives->GetImage(0)->GetSegments()->segments.empty()) {
        Print("Images in first database are not segmented");
        return false;
    }
    if (negatives->GetImage(0)->GetSegments()->segments.empty()) {
        Print("Images in second database are not segmented");
        return false;
    }

    // Everything is checked before the concept or the classifier changes.
    TStringList names;
    int32_t length = 0;
    SelectFeatures(*positives, *negatives, names, length);
    if (length <= 0) {
        Print("The first images of the two databases share no feature with values; "
              "compute a feature for both first");
        return false;
    }
    TClassifier& classifier = *classifierVariable->GetClassifier();
    if (HasSamples(classifier) && HeldSampleLength(classifier) != static_cast<uint32_t>(length)) {
        Print(FormatString("The classifier holds samples of %d values, this concept's have %d; "
                           "create a new classifier for it",
                           static_cast<int>(HeldSampleLength(classifier)),
                           static_cast<int>(length)));
        return false;
    }

    concept->SetClassifier(classifierVariable->GetClassifierReference());
    concept->GetFeatureNames()->Assign(names);
    concept->SetFeatureLength(length);
    size_t skipped = 0;
    bool trained = false;
    {
        // The training library's warnings (an SVM that stops at its
        // iteration limit, say) reach the output pane while it trains.
        struct TMessages {
            TClassifier& classifier;
            ~TMessages() { classifier.SetOnMessage(nullptr); }
        } messages{classifier};
        classifier.SetOnMessage([this](const std::string& text) { Print(text); });
        trained = TrainFromDatabases(*concept, classifier, *positives, *negatives, skipped);
    }
    if (skipped > 0)
        Print(FormatString("%d segments lack a feature of the concept or have vectors of "
                           "another length; they give no sample",
                           static_cast<int>(skipped)));
    if (!trained) {
        Print("The classifier could not be trained");
        return false;
    }
    return true;
}

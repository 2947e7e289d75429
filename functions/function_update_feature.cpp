#include "functions/function_update_feature.h"

#include <memory>
#include <typeinfo>

#include "functions/function_common.h"
#include "functions/work_pool.h"
#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "imaging/segment.h"
#include "interpreter/text.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

namespace {

// Counted in images: a database of 250 gives a progress line at 100 and at 200, and none for the
// last 50.
constexpr size_t kProgressInterval = 100;

// A feature that needs both gets the colour picture; grey is only made when
// it will be used.
bool UsesGrey(const TFeature& feature)
{
    return feature.NeedsGrayscale() && !feature.NeedsColor();
}

// An instance of a built-in feature for one worker (their scratch buffers
// are per object); null for a feature that must run on the command's
// thread.
std::unique_ptr<TFeature> WorkerFeature(const TFeature& feature)
{
    if (typeid(feature) == typeid(TFeatureHsv))
        return std::make_unique<TFeatureHsv>();
    if (typeid(feature) == typeid(TFeatureLbp))
        return std::make_unique<TFeatureLbp>();
    return nullptr;
}

// The rectangle segments the feature computes, in order: the whole image
// first, then the image's own rectangle segments.
void RectSegments(const TVarImage& image, std::vector<TImageSegmentRect*>& segments)
{
    segments.clear();
    segments.push_back(image.GetImageSegment());
    for (TImageSegment* segment : image.GetSegments()->segments)
        if (auto* rect = dynamic_cast<TImageSegmentRect*>(segment))
            segments.push_back(rect);
}

// What one image's job gives the command's thread.
struct TImageUpdate {
    std::string problem;
    int width = 0;
    int height = 0;
    // Whether `vectors` hold the computed values; otherwise the picture is
    // in `color` (and `grey`) for the command's thread to compute.
    bool computed = false;
    std::vector<std::unique_ptr<TFeatureVector>> vectors;
    TImageColor color;
    TImageGrayscale grey;
};

// What a worker keeps from one image to the next.
struct TWorkerScratch {
    std::unique_ptr<TFeature> feature;
    TImageColor color;
    TImageGrayscale grey;
    std::vector<TImageSegmentRect*> segments;
    std::vector<TPixelRect> rects;
    std::vector<TFeatureVector*> pointers;
};

// Computes the feature of the whole picture and of every rectangle segment
// into update.vectors, one per rectangle, in order. The feature clips each
// rectangle to the picture, so segments that reach outside it (or any
// segment of a picture that did not load) never read outside the pixels.
// With `seeded` each vector starts as the segment's own vector of the
// feature (or empty), for a feature that may leave values as it found them;
// the built-in ones set every value.
void Compute(TFeature& feature, const TVarImage& image, const TImageColor& color,
             const TImageGrayscale& grey, bool seeded, TImageUpdate& update, TWorkerScratch& scratch)
{
    RectSegments(image, scratch.segments);
    scratch.rects.clear();
    scratch.pointers.clear();
    scratch.rects.push_back({0, 0, color.GetWidth(), color.GetHeight()});
    for (size_t i = 1; i < scratch.segments.size(); ++i) {
        const TImageSegmentRect& rect = *scratch.segments[i];
        scratch.rects.push_back({rect.GetX(), rect.GetY(), rect.GetWidth(), rect.GetHeight()});
    }
    if (update.vectors.size() < scratch.rects.size())
        update.vectors.resize(scratch.rects.size());
    for (size_t i = 0; i < scratch.rects.size(); ++i) {
        if (!update.vectors[i])
            update.vectors[i] = std::make_unique<TFeatureVector>();
        scratch.pointers.push_back(update.vectors[i].get());
        if (!seeded)
            continue;
        const TFeatureVector* own = scratch.segments[i]->GetFeatures()->Find(feature.GetName());
        if (own)
            update.vectors[i]->CopyFrom(*own);
        else
            update.vectors[i]->SetLength(0);
    }
    if (feature.NeedsColor())
        feature.ProcessColorRects(color, scratch.rects, scratch.pointers);
    else
        feature.ProcessGrayscaleRects(grey, scratch.rects, scratch.pointers);
    update.computed = true;
}

// Puts the computed vectors on the image and its segments, in the order
// Compute made them, and the picture's size on the whole-image rectangle.
void Apply(TVarImage& image, const std::string& featureName, TImageUpdate& update,
           std::vector<TImageSegmentRect*>& segments)
{
    TImageSegmentRect* whole = image.GetImageSegment();
    whole->SetX(0);
    whole->SetY(0);
    whole->SetWidth(update.width);
    whole->SetHeight(update.height);
    if (!update.computed)
        return;
    RectSegments(image, segments);
    for (size_t i = 0; i < segments.size(); ++i)
        FindOrAppendVector(*segments[i]->GetFeatures(), featureName).SwapValues(*update.vectors[i]);
}

}  // namespace

TFunctionUpdateFeature::TFunctionUpdateFeature()
{
    name = "updatefeature";
    minParams = 2;
    maxParams = 2;
}

void TFunctionUpdateFeature::ShowHelp()
{
    PrintLines({
        "Name:        UpdateFeature",
        "Description: Calculates a feature for an 'image' or a 'database' and stores the",
        "             results in that variable. Feature arguments can be given as ",
        "             parameters 3..n.",
        "Syntax:      updatefeature(a, \"lbp\")",
        "Returns:     nothing",
        "Parameters:  1 - 'image' or 'database'",
        "             2 - string",
        "             3..n - integer",
    });
}

bool TFunctionUpdateFeature::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "string"});
}

bool TFunctionUpdateFeature::Execute(const TParameterList& parameters)
{
    const TImageOrDatabase target = FindImageOrDatabase(varList, parameters[0]);
    const std::string featureName = UnquotedWord(parameters[1]);
    TFeature* feature = featureList ? featureList->FindFeature(featureName) : nullptr;
    if (!target.image && !target.database) {
        Print(kNotImageOrDatabase);
        return false;
    }
    if (!feature) {
        Print("Feature not found");
        return false;
    }
    if (target.image)
        return UpdateImages({target.image}, *feature, false);

    Print(kProcessingStarted);
    ProcessWindowEvents();
    if (!UpdateImages(ImagesOf(target), *feature, true))
        return false;
    Print(kProcessingDone);
    return true;
}

bool TFunctionUpdateFeature::UpdateImages(const std::vector<TVarImage*>& images, TFeature& feature,
                                          bool progress)
{
    const bool useColor = feature.NeedsColor();
    const bool useGrey = UsesGrey(feature);
    const bool onWorkers = WorkerFeature(feature) != nullptr;
    // A feature that needs no picture computes nothing, and no empty vector
    // is left behind.
    const bool computes = useColor || useGrey;

    std::vector<TWorkerScratch> scratch(TWorkPool::ThreadsFor(images.size(), 0) + 1);
    const size_t threads = scratch.size();
    const auto job = [&](size_t index, size_t worker, TImageUpdate& update, TWorkPool::TTurn& turn) {
        const TVarImage& image = *images[index];
        update.computed = false;
        if (!onWorkers || !computes) {
            // The picture goes to the command's thread, which frees it.
            update.problem = LoadPictureInTurn(image.Filename(), update.color, turn);
            if (useGrey)
                update.color.ToGrayscale(update.grey);
            update.width = update.color.GetWidth();
            update.height = update.color.GetHeight();
            return;
        }
        TWorkerScratch& own = scratch[worker];
        if (!own.feature)
            own.feature = WorkerFeature(feature);
        update.problem = LoadPictureInTurn(image.Filename(), own.color, turn);
        if (useGrey)
            own.color.ToGrayscale(own.grey);
        update.width = own.color.GetWidth();
        update.height = own.color.GetHeight();
        Compute(*own.feature, image, own.color, own.grey, false, update, own);
        turn.Release();
        own.color.Release();
        KeepWithinShare(own.grey, threads);
    };
    TOrderedWork<TImageUpdate> work(images.size(), job);

    auto* plugin = dynamic_cast<TFeaturePlugin*>(&feature);
    TWorkerScratch& mine = scratch.back();
    for (size_t i = 0; i < images.size(); ++i) {
        TImageUpdate& update = work.Take();
        if (!update.problem.empty())
            Print(update.problem);
        if (!update.computed && computes)
            Compute(feature, *images[i], update.color, update.grey, true, update, mine);
        update.color.Release();
        update.grey.Release();
        if (!onWorkers && computes) {
            const int refused = plugin ? plugin->TakeRefusedLength() : 0;
            if (refused != 0) {
                Print(FormatString("Feature '%s' asks for %d values, more than %d: not computed",
                                   feature.GetName().c_str(), refused,
                                   TFeaturePlugin::kMaxFeatureLength));
                return false;
            }
        }
        Apply(*images[i], feature.GetName(), update, mine.segments);
        if (progress && (i + 1) % kProgressInterval == 0) {
            ProcessWindowEvents();
            Print(FormatString("%d images processed", static_cast<int>(i + 1)));
        }
    }
    return true;
}

/*
 * Computes one named feature for an image or a whole database and stores the values in the feature
 * vectors of the image's segments. A single image is loaded by UpdateImage, while a database gets
 * its pictures from a TPictureReader. Both ways meet in UpdateFromPicture, which gathers the
 * whole-image rectangle and the segments, and ProcessSegments then passes them to the feature in
 * one call. A TBuffers object travels along to keep the working lists and the record of what was
 * already reported.
 */
#include "functions/function_update_feature.h"

#include "functions/function_common.h"
#include "functions/picture_reader.h"
#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "imaging/segment.h"
#include "interpreter/text.h"
#include "ui/display_pictures.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

namespace {

// Counted in images: a database of 250 gives a progress line at 100 and at 200, and none for the
// last 50.
constexpr size_t kProgressInterval = 100;

} // namespace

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
    // Without a feature list the pointer is null too, and the command ends with the same message
    // as for an unknown name. The target is tested first, so when both are wrong only the target
    // is reported.
    TFeature* feature = featureList ? featureList->FindFeature(featureName) : nullptr;
    if (!target.image && !target.database) {
        Print(kNotImageOrDatabase);
        return false;
    }
    if (!feature) {
        Print("Feature not found");
        return false;
    }
    if (target.image) {
        UpdateImage(*target.image, *feature);
        return true;
    }

    Print(kProcessingStarted);
    ProcessWindowEvents();
    // One object serves the whole database, so a refused length is reported once per command and
    // not once per image.
    TBuffers buffers;
    // Each photo is decoded while the feature works on the one before.
    const TVarDatabase::ImageList& images = target.database->GetImages();
    // The names are listed in image order and the loop takes exactly one picture per image, which
    // is what pairs picture i with image i. Skipping a Take for some image would shift all later
    // results.
    std::vector<std::string> files;
    files.reserve(images.size());
    for (const auto& image : images)
        files.push_back(image->Filename());
    TPictureReader reader(std::move(files), UsesGrey(*feature));
    size_t processed = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        TPictureReader::TPicture& picture = reader.Take();
        UpdateFromPicture(*images[i], *feature, picture.problem, picture.color, picture.grey, buffers);
        ++processed;
        if (processed % kProgressInterval == 0) {
            ProcessWindowEvents();
            Print(FormatString("%d images processed", static_cast<int>(processed)));
        }
    }
    Print(kProcessingDone);
    return true;
}

void TFunctionUpdateFeature::UpdateImage(TVarImage& image, TFeature& feature)
{
    TBuffers buffers;
    UpdateImage(image, feature, buffers);
}

bool TFunctionUpdateFeature::UsesGrey(const TFeature& feature)
{
    // A feature that needs both gets the colour picture; grey is only made
    // when it will be used.
    return feature.NeedsGrayscale() && !feature.NeedsColor();
}

void TFunctionUpdateFeature::UpdateImage(TVarImage& image, TFeature& feature, TBuffers& buffers)
{
    const std::string problem = LoadPicture(image.Filename(), buffers.color);
    if (UsesGrey(feature))
        buffers.color.ToGrayscale(buffers.grey);
    // The color and grey arguments are members of the buffers passed beside them. This works
    // because the steps below write only the rects, the vectors and the reported flag, so those
    // steps must not reuse the two pictures as scratch space.
    UpdateFromPicture(image, feature, problem, buffers.color, buffers.grey, buffers);
}

void TFunctionUpdateFeature::UpdateFromPicture(TVarImage& image, TFeature& feature, const std::string& problem,
                                               const TImageColor& color, const TImageGrayscale& grey,
                                               TBuffers& buffers)
{
    if (!problem.empty())
        Print(problem);

    // The rectangle must have its size before ProcessSegments runs, since that copies the numbers
    // out of it.
    TImageSegmentRect* whole = image.GetImageSegment();
    whole->SetX(0);
    whole->SetY(0);
    whole->SetWidth(color.GetWidth());
    whole->SetHeight(color.GetHeight());

    std::vector<TImageSegment*> segments;
    segments.reserve(image.GetSegments()->segments.size() + 1);
    segments.push_back(whole);
    for (TImageSegment* segment : image.GetSegments()->segments)
        segments.push_back(segment);
    // Grey is passed as null when the feature does not use it, because no conversion was made for
    // this picture and the buffer may be empty or out of date.
    ProcessSegments(color, UsesGrey(feature) ? &grey : nullptr, segments, feature, buffers);
}

void TFunctionUpdateFeature::ProcessSegments(const TImageColor& color, const TImageGrayscale* grey,
                                             const std::vector<TImageSegment*>& segments,
                                             TFeature& feature, TBuffers& buffers)
{
    const bool useColor = feature.NeedsColor();
    const bool useGrey = !useColor && feature.NeedsGrayscale() && grey;
    // A feature that needs no picture computes nothing, and no empty vector
    // is left behind.
    if (!useColor && !useGrey)
        return;
    // The lists still hold the entries of the previous image; clearing drops them but normally
    // keeps their memory for this one.
    buffers.rects.clear();
    buffers.vectors.clear();
    for (TImageSegment* segment : segments) {
        // Segments of another kind are skipped before either list grows, so rects[k] and
        // vectors[k] always belong to the same segment.
        const auto* rect = dynamic_cast<const TImageSegmentRect*>(segment);
        if (!rect)
            continue;
        buffers.rects.push_back({rect->GetX(), rect->GetY(), rect->GetWidth(), rect->GetHeight()});
        buffers.vectors.push_back(&FindOrAppendVector(*segment->GetFeatures(), feature.GetName()));
    }
    // The feature clips each rectangle to the picture, so segments that
    // reach outside it (or any segment of a picture that did not load)
    // never read outside the pixels.
    if (useColor)
        feature.ProcessColorRects(color, buffers.rects, buffers.vectors);
    else
        feature.ProcessGrayscaleRects(*grey, buffers.rects, buffers.vectors);
    ReportRefusedLength(feature, buffers);
}

void TFunctionUpdateFeature::ReportRefusedLength(TFeature& feature, TBuffers& buffers)
{
    auto* plugin = dynamic_cast<TFeaturePlugin*>(&feature);
    // A feature that is not a plug-in counts as 0, meaning nothing was refused. The length is
    // taken before the reported flag is looked at, so it is fetched for each image even when the
    // message is held back.
    const int refused = plugin ? plugin->TakeRefusedLength() : 0;
    if (refused == 0 || buffers.lengthReported)
        return;
    buffers.lengthReported = true;
    Print(FormatString("Feature '%s' asks for %d values, more than %d: not computed",
                       feature.GetName().c_str(), refused, TFeaturePlugin::kMaxFeatureLength));
}

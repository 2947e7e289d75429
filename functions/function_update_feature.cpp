#include "functions/function_update_feature.h"

#include "functions/function_common.h"
#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "imaging/segment.h"
#include "interpreter/text.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

namespace {

constexpr size_t kProgressInterval = 100;

bool CoversWholePicture(const TImageSegmentRect& rect, int width, int height)
{
    return rect.GetX() == 0 && rect.GetY() == 0 && rect.GetWidth() == width &&
           rect.GetHeight() == height;
}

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
    TBuffers buffers;
    size_t processed = 0;
    for (const auto& image : target.database->GetImages()) {
        UpdateImage(*image, *feature, buffers);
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

void TFunctionUpdateFeature::UpdateImage(TVarImage& image, TFeature& feature, TBuffers& buffers)
{
    TImageColor& color = buffers.color;
    if (!LoadImagePicture(image, color))
        Print(ImageNotLoadedMessage(image));

    // A feature that needs both gets the colour picture; grey is only made
    // when it will be used.
    TImageGrayscale& grey = buffers.grey;
    const bool useGrey = feature.NeedsGrayscale() && !feature.NeedsColor();
    if (useGrey)
        color.ToGrayscale(grey);

    TImageSegmentRect* whole = image.GetImageSegment();
    whole->SetX(0);
    whole->SetY(0);
    whole->SetWidth(color.GetWidth());
    whole->SetHeight(color.GetHeight());

    const TImageGrayscale* greyPicture = useGrey ? &grey : nullptr;
    ProcessSegment(color, greyPicture, *whole, feature, buffers);
    for (TImageSegment* segment : image.GetSegments()->segments)
        ProcessSegment(color, greyPicture, *segment, feature, buffers);
}

void TFunctionUpdateFeature::ProcessSegment(const TImageColor& color, const TImageGrayscale* grey,
                                            TImageSegment& segment, TFeature& feature,
                                            TBuffers& buffers)
{
    const auto* rect = dynamic_cast<const TImageSegmentRect*>(&segment);
    const bool useColor = feature.NeedsColor();
    const bool useGrey = !useColor && feature.NeedsGrayscale() && grey;
    // A feature that needs no picture computes nothing, and no empty vector
    // is left behind.
    if (!rect || (!useColor && !useGrey))
        return;

    TFeatureVector* vector = &FindOrAppendVector(*segment.GetFeatures(), feature.GetName());

    // Crops clip the rectangle to the picture, so segments that reach
    // outside it (or any segment of a picture that did not load) never read
    // outside the pixels. The whole picture is used in place.
    if (useColor) {
        if (CoversWholePicture(*rect, color.GetWidth(), color.GetHeight())) {
            feature.ProcessColor(color, *vector);
        } else {
            TImageColor& crop = buffers.colorCrop;
            color.CropTo(crop, rect->GetX(), rect->GetY(), rect->GetWidth(), rect->GetHeight());
            feature.ProcessColor(crop, *vector);
        }
    } else {
        if (CoversWholePicture(*rect, grey->GetWidth(), grey->GetHeight())) {
            feature.ProcessGrayscale(*grey, *vector);
        } else {
            TImageGrayscale& crop = buffers.greyCrop;
            grey->CropTo(crop, rect->GetX(), rect->GetY(), rect->GetWidth(), rect->GetHeight());
            feature.ProcessGrayscale(crop, *vector);
        }
    }
}

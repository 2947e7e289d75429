/*
 * Deletes the vectors of a named feature from one image or from each image of a database. Execute
 * settles which of the two the variable is, and RemoveFeatureFromImage does the removal for both
 * cases. Only vectors in memory are removed; files written by savefeature stay, so loadfeature can
 * bring whole-image vectors back.
 */
#include "functions/function_remove_feature.h"

#include "functions/function_common.h"
#include "imaging/segment.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

TFunctionRemoveFeature::TFunctionRemoveFeature()
{
    name = "removefeature";
    minParams = 2;
    maxParams = 2;
}

void TFunctionRemoveFeature::ShowHelp()
{
    PrintLines({
        "Name:        RemoveFeature",
        "Description: Removes a feature from an 'image' or a 'database'",
        "Syntax:      RemoveFeature(image, \"lbp\")",
        "Returns:     nothing",
        "Parameters:  1 - 'image' or 'database'",
        "             2 - string",
    });
}

bool TFunctionRemoveFeature::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "string"});
}

bool TFunctionRemoveFeature::Execute(const TParameterList& parameters)
{
    const TImageOrDatabase target = FindImageOrDatabase(varList, parameters[0]);
    // Any name is accepted: vectors of a feature that is no longer in the
    // feature list can be removed too.
    const std::string featureName = UnquotedWord(parameters[1]);
    // The result of the removal is not looked at, so the command succeeds even if the image has no
    // vector of that name.
    if (target.image) {
        RemoveFeatureFromImage(*target.image, featureName);
        return true;
    }
    if (!target.database) {
        Print(kNotImageOrDatabase);
        return false;
    }
    if (target.database->GetImages().empty()) {
        Print("No images in database");
        return false;
    }
    for (const auto& image : target.database->GetImages())
        RemoveFeatureFromImage(*image, featureName);
    return true;
}

void TFunctionRemoveFeature::RemoveFeatureFromImage(TVarImage& image, const std::string& featureName)
{
    // The whole-image segment is reached apart from the segment list, so both need the removal;
    // leaving one out would keep vectors of the feature on the image.
    image.GetImageSegment()->GetFeatures()->Remove(featureName);
    for (TImageSegment* segment : image.GetSegments()->segments)
        segment->GetFeatures()->Remove(featureName);
}

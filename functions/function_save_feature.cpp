/*
 * Writes the whole-image vectors of one feature to the store, one file per image, under the names
 * that loadfeature reads. Execute checks the first image, then calls SaveImageFeature for each
 * image and turns its result into messages and a return value. Vectors of the other segments are
 * not saved.
 */
#include "functions/function_save_feature.h"

#include "functions/feature_store.h"
#include "functions/function_common.h"
#include "imaging/feature_vector.h"
#include "imaging/segment.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

TFunctionSaveFeature::TFunctionSaveFeature()
{
    name = "savefeature";
    minParams = 2;
    maxParams = 2;
}

void TFunctionSaveFeature::ShowHelp()
{
    PrintLines({
        "Name:        SaveFeature",
        "Description: Saves a feature from a 'database' in local storage",
        "Syntax:      savefeature(database, \"lbp\")",
        "Returns:     nothing",
        "Parameters:  1 - 'database'",
        "             2 - string",
    });
}

bool TFunctionSaveFeature::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "string"});
}

bool TFunctionSaveFeature::Execute(const TParameterList& parameters)
{
    TVarDatabase* database = FindDatabaseWithImages(varList, parameters[0], onOutput);
    if (!database)
        return false;
    const std::string featureName = UnquotedWord(parameters[1]);
    // The first image stands for the whole database: if it lacks the vector, nothing is written,
    // even if later images have it. GetImage(0) needs at least one image, hence the lookup above
    // that asks for a database with images.
    if (!database->GetImage(0)->GetImageSegment()->GetFeatures()->Find(featureName)) {
        Print("Feature not found in database");
        return false;
    }
    // Every image is tried; what could not be saved is named, so that no
    // value is silently missing from the store.
    bool allWritten = true;
    for (const auto& image : database->GetImages()) {
        // Only a failed write makes the command fail. If one of three images has no vector and the
        // other two are written, a message names the first and the result is still true.
        switch (SaveImageFeature(*image, featureName)) {
        case SaveResult::Written:
            break;
        case SaveResult::NoVector:
            Print("Image has no such feature, not saved: " + image->Filename());
            break;
        case SaveResult::NotWritten:
            Print("Feature file could not be written: " +
                  FeatureStoreFile(featureName, image->Filename()));
            allWritten = false;
            break;
        }
    }
    return allWritten;
}

TFunctionSaveFeature::SaveResult TFunctionSaveFeature::SaveImageFeature(
    const TVarImage& image, const std::string& featureName)
{
    const TFeatureVector* vector = image.GetImageSegment()->GetFeatures()->Find(featureName);
    if (!vector)
        return SaveResult::NoVector;
    const std::string path = FeatureStoreFile(featureName, image.Filename());
    // The length written is the vector's own, not the feature list's. Should the two differ,
    // loadfeature will refuse the file for its size.
    if (!WriteFeatureFile(path, vector->GetData(), vector->GetLength()))
        return SaveResult::NotWritten;
    return SaveResult::Written;
}

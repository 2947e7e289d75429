#include "functions/function_load_feature.h"

#include <algorithm>
#include <vector>

#include "functions/feature_store.h"
#include "functions/function_common.h"
#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/segment.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

TFunctionLoadFeature::TFunctionLoadFeature()
{
    name = "loadfeature";
    minParams = 2;
    maxParams = 2;
}

void TFunctionLoadFeature::ShowHelp()
{
    PrintLines({
        "Name:        LoadFeature",
        "Description: Loads a feature for a 'database' from local storage",
        "Syntax:      loadfeature(database, \"lbp\")",
        "Returns:     nothing",
        "Parameters:  1 - 'database'",
        "             2 - string",
    });
}

bool TFunctionLoadFeature::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "string"});
}

bool TFunctionLoadFeature::Execute(const TParameterList& parameters)
{
    TVarDatabase* database = FindDatabaseWithImages(varList, parameters[0], onOutput);
    if (!database)
        return false;
    const std::string featureName = UnquotedWord(parameters[1]);
    if (!featureList || !featureList->FindFeature(featureName)) {
        Print("Unknown feature");
        return false;
    }
    Print("Loading features..");
    for (const auto& image : database->GetImages()) {
        LoadImageFeature(*image, featureName);
        ProcessWindowEvents();
    }
    Print("Done");
    return true;
}

bool TFunctionLoadFeature::LoadImageFeature(TVarImage& image, const std::string& featureName)
{
    std::vector<double> values;
    if (!ReadFeatureFile(FeatureStoreFile(featureName, image.Filename()), values))
        return false;
    TFeatureVector* vector = &FindOrAppendVector(*image.GetImageSegment()->GetFeatures(), featureName);
    vector->SetLength(static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), vector->GetData());
    return true;
}

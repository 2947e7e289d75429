#include "functions/function_load_feature.h"

#include <cstring>

#include "functions/function_common.h"
#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/segment.h"
#include "interpreter/text.h"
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
    const TFeature* feature = featureList ? featureList->FindFeature(featureName) : nullptr;
    if (!feature) {
        Print("Unknown feature");
        return false;
    }
    const size_t length = static_cast<size_t>(feature->GetFeatureLength());
    Print("Loading features..");
    // A file of any other size than the feature's length holds no vector
    // of it, and what is no regular file (a FIFO, a directory) holds no
    // values at all: each is named and left out, and the command fails at
    // the end, after every good file was loaded.
    int refused = 0;
    for (const auto& image : database->GetImages()) {
        uint64_t size = 0;
        const TFeatureFileRead result = LoadImageFeature(*image, featureName, length, &size);
        if (result == TFeatureFileRead::WrongSize) {
            Print(FormatString("Feature file of %llu bytes, %llu expected, not loaded: %s",
                               static_cast<unsigned long long>(size),
                               static_cast<unsigned long long>(length) * 8ull,
                               FeatureStoreFile(featureName, image->Filename()).c_str()));
            ++refused;
        } else if (result == TFeatureFileRead::NotRegular) {
            Print("Feature file is no regular file, not loaded: " +
                  FeatureStoreFile(featureName, image->Filename()));
            ++refused;
        }
        ProcessWindowEvents();
    }
    if (refused > 0) {
        Print(FormatString("Feature files not loaded: %d", refused));
        return false;
    }
    Print("Done");
    return true;
}

TFeatureFileRead TFunctionLoadFeature::LoadImageFeature(TVarImage& image, const std::string& featureName,
                                                        size_t length, uint64_t* fileSize)
{
    FeatureStoreFile(featureName, image.Filename(), path);
    const TFeatureFileRead result = ReadFeatureFile(path, length, values, fileSize);
    if (result != TFeatureFileRead::Loaded)
        return result;
    // Looked up or appended only after a good read, so that a failed one adds no vector to the
    // image.
    TFeatureVector& vector = FindOrAppendVector(*image.GetImageSegment()->GetFeatures(), featureName);
    vector.SetLength(static_cast<uint32_t>(values.size()));
    // An empty std::vector may return a null data(), which memcpy must not get even for zero
    // bytes.
    if (!values.empty())
        std::memcpy(vector.GetData(), values.data(), values.size() * sizeof(double));
    return result;
}

#include "functions/function_search_image.h"

#include <limits>

#include "functions/distance_kernels.h"
#include "functions/function_common.h"
#include "imaging/feature_vector.h"
#include "imaging/segment.h"
#include "interpreter/text.h"
#include "variables/var_database.h"
#include "variables/var_database_index.h"
#include "variables/var_image.h"

namespace {

constexpr double kNotComparable = std::numeric_limits<double>::infinity();

} // namespace

TFunctionSearchImage::TFunctionSearchImage()
{
    name = "searchimage";
    hasResult = true;
    resultType = "databaseindex";
    minParams = 2;
    maxParams = 2;
}

void TFunctionSearchImage::ShowHelp()
{
    PrintLines({
        "Name:        SearchImage",
        "Description: Searches for an 'image' in a 'database' and stores the results",
        "             in an index variable, with the first image being the best match",
        "Syntax:      index = searchimage(database, image)",
        "Returns:     'databaseindex'",
        "Parameters:  1 - 'database'",
        "             2 - 'image'",
    });
}

bool TFunctionSearchImage::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "variable"});
}

std::unique_ptr<TVar> TFunctionSearchImage::CreateResultVariable()
{
    return std::make_unique<TVarDatabaseIndex>();
}

bool TFunctionSearchImage::SelectFeatures(const TVarImage& firstImage, const TVarImage& query)
{
    featureNames.lines.clear();
    const TFeatureVectorList& queryVectors = *query.GetImageSegment()->GetFeatures();
    for (const TFeatureVector* vector : firstImage.GetImageSegment()->GetFeatures()->items)
        if (queryVectors.Find(vector->Name()))
            featureNames.lines.push_back(vector->Name());
    if (featureNames.lines.empty())
        return false;
    std::string text = "Matching with features: ";
    for (size_t i = 0; i < featureNames.lines.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += featureNames.lines[i];
    }
    Print(text);
    return true;
}

double TFunctionSearchImage::ComputeDistance(const TVarImage& query, const TVarImage& image) const
{
    double distance = kNotComparable;
    auto store = [&distance](size_t, double sum) { distance = sum; };
    TVectorTable table;
    TSearchPipeline(DistanceKernels(), featureNames.lines, query).Run({&image}, table, store);
    return distance;
}

bool TFunctionSearchImage::ExecuteWithResult(TVar* destination, const TParameterList& parameters)
{
    auto* index = dynamic_cast<TVarDatabaseIndex*>(destination);
    if (!index) {
        Print("Destination is not of type 'databaseindex'");
        return false;
    }
    TVarDatabase* database = FindDatabase(varList, parameters[0]);
    const auto* query =
        dynamic_cast<const TVarImage*>(varList ? varList->FindVariable(parameters[1]) : nullptr);
    if (!database) {
        Print(kNotDatabase);
        return false;
    }
    if (!query) {
        Print("Second parameter is not of type 'image'");
        return false;
    }
    if (database->GetImages().empty()) {
        Print("Database does not contain images");
        return false;
    }
    if (!SelectFeatures(*database->GetImage(0), *query)) {
        Print("No features found to compare images with");
        return false;
    }

    index->SetDatabaseName(database->GetName());
    index->SetQueryFilename(query->GetFilename());

    std::vector<const TVarImage*>& images = imageList;
    const TVarDatabase::ImageList& databaseImages = database->GetImages();
    const size_t count = databaseImages.size();
    images.resize(count);
    for (size_t i = 0; i < count; ++i)
        images[i] = databaseImages[i].get();
    // The sums go straight to the entries, which start out as not
    // comparable; every entry of an earlier ranking is overwritten.
    std::vector<TIndexEntry>& entries = index->EntriesToFill();
    entries.resize(count);
    TIndexEntry* const out = entries.data();
    for (size_t i = 0; i < count; ++i)
        out[i] = {static_cast<uint32_t>(i), kNotComparable};
    auto store = [out](size_t position, double sum) { out[position].distance = sum; };
    const size_t notComparable =
        TSearchPipeline(DistanceKernels(), featureNames.lines, *query).Run(images, lookupTable, store);
    if (notComparable > 0)
        Print(FormatString("%d images lack a feature to compare with, or have a shorter vector; "
                           "they are ranked last",
                           static_cast<int>(notComparable)));
    index->Sort();
    return true;
}

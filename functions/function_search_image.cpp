#include "functions/function_search_image.h"

#include <cmath>
#include <limits>

#include "functions/function_common.h"
#include "imaging/feature_vector.h"
#include "imaging/segment.h"
#include "interpreter/text.h"
#include "variables/var_database.h"
#include "variables/var_database_index.h"
#include "variables/var_image.h"

namespace {

constexpr double kNotComparable = std::numeric_limits<double>::infinity();

// The sums of Block images at once, each with its own accumulator and in
// its own fixed order (features in order, values by ascending k): the
// images' additions are independent, so they overlap instead of waiting on
// one another.
template <size_t Block>
void SumBlock(const double* const* query, const uint32_t* lengths, size_t featureCount,
              const double* const* const* images, double* out)
{
    double sums[Block] = {};
    for (size_t f = 0; f < featureCount; ++f) {
        const double* q = query[f];
        const double* d[Block];
        for (size_t j = 0; j < Block; ++j)
            d[j] = images[j][f];
        const uint32_t n = lengths[f];
        for (uint32_t k = 0; k < n; ++k) {
            const double qk = q[k];
            for (size_t j = 0; j < Block; ++j)
                sums[j] += std::fabs(qk - d[j][k]);
        }
    }
    for (size_t j = 0; j < Block; ++j)
        out[j] = sums[j];
}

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

std::vector<uint32_t> TFunctionSearchImage::QueryLengths(const TVarImage& query) const
{
    std::vector<uint32_t> lengths;
    const TFeatureVectorList& vectors = *query.GetImageSegment()->GetFeatures();
    for (const std::string& feature : featureNames.lines) {
        const TFeatureVector* vector = vectors.Find(feature);
        lengths.push_back(vector ? vector->GetLength() : 0);
    }
    return lengths;
}

void TFunctionSearchImage::CollectVectors(const TVarImage& query,
                                          const std::vector<const TVarImage*>& images,
                                          TVectorTable& table) const
{
    const std::vector<uint32_t> lengths = QueryLengths(query);
    const size_t featureCount = featureNames.lines.size();
    table.featureCount = featureCount;
    table.values.assign(images.size() * featureCount, nullptr);
    table.comparable.assign(images.size(), 1);
    for (size_t i = 0; i < images.size(); ++i) {
        const TFeatureVectorList& vectors = *images[i]->GetImageSegment()->GetFeatures();
        for (size_t f = 0; f < featureCount; ++f) {
            const TFeatureVector* vector = vectors.Find(featureNames.lines[f]);
            if (!vector || vector->GetLength() < lengths[f]) {
                table.comparable[i] = 0;
                continue;
            }
            table.values[i * featureCount + f] = vector->GetData();
        }
    }
}

void TFunctionSearchImage::ComputeDistances(const TVectorTable& query,
                                            const std::vector<uint32_t>& lengths,
                                            const TVectorTable& images,
                                            std::vector<double>& distances)
{
    constexpr size_t kBlock = 4;
    const size_t featureCount = images.featureCount;
    const size_t count = images.comparable.size();
    distances.assign(count, kNotComparable);
    if (query.comparable.empty() || !query.comparable[0] || query.featureCount != featureCount ||
        lengths.size() != featureCount)
        return;
    const double* const* q = query.values.data();

    const double* const* block[kBlock];
    size_t positions[kBlock];
    size_t filled = 0;
    double sums[kBlock];
    for (size_t i = 0; i < count; ++i) {
        if (!images.comparable[i])
            continue;
        positions[filled] = i;
        block[filled] = images.values.data() + i * featureCount;
        if (++filled == kBlock) {
            SumBlock<kBlock>(q, lengths.data(), featureCount, block, sums);
            for (size_t j = 0; j < kBlock; ++j)
                distances[positions[j]] = sums[j];
            filled = 0;
        }
    }
    for (size_t j = 0; j < filled; ++j) {
        SumBlock<1>(q, lengths.data(), featureCount, block + j, sums);
        distances[positions[j]] = sums[0];
    }
}

double TFunctionSearchImage::ComputeDistance(const TVarImage& query, const TVarImage& image) const
{
    TVectorTable queryTable;
    TVectorTable imageTable;
    CollectVectors(query, {&query}, queryTable);
    CollectVectors(query, {&image}, imageTable);
    std::vector<double> distances;
    ComputeDistances(queryTable, QueryLengths(query), imageTable, distances);
    return distances[0];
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

    index->ClearEntries();
    index->SetDatabaseName(database->GetName());
    index->SetQueryFilename(query->GetFilename());

    std::vector<const TVarImage*> images;
    images.reserve(database->GetImageCount());
    for (const auto& image : database->GetImages())
        images.push_back(image.get());
    TVectorTable queryTable;
    TVectorTable imageTable;
    CollectVectors(*query, {query}, queryTable);
    CollectVectors(*query, images, imageTable);
    std::vector<double> distances;
    ComputeDistances(queryTable, QueryLengths(*query), imageTable, distances);

    index->ReserveEntries(distances.size());
    size_t notComparable = 0;
    for (size_t i = 0; i < distances.size(); ++i) {
        index->AddEntry(static_cast<uint32_t>(i), distances[i]);
        if (!imageTable.comparable[i])
            ++notComparable;
    }
    if (notComparable > 0)
        Print(FormatString("%d images lack a feature to compare with, or have a shorter vector; "
                           "they are ranked last",
                           static_cast<int>(notComparable)));
    index->Sort();
    return true;
}

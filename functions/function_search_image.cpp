#include "functions/function_search_image.h"

#include <algorithm>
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

// Brings the bytes of an object into the cache ahead of its use.
template <typename T>
void PrefetchObject(const T* object)
{
    const char* bytes = reinterpret_cast<const char*>(object);
    for (size_t offset = 0; offset < sizeof(T); offset += 64)
        __builtin_prefetch(bytes + offset);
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
    const std::vector<std::string>& names = featureNames.lines;
    const size_t featureCount = names.size();
    const size_t count = images.size();
    table.featureCount = featureCount;
    table.values.assign(count * featureCount, nullptr);
    table.comparable.assign(count, 1);
    if (count == 0 || featureCount == 0)
        return;

    // Where the first image holds each selected vector. The images of a
    // database usually hold the same vectors in the same order, so each
    // image is first tried at those positions. A vector found there is the
    // one the lookup by name finds when every position before the last of
    // them holds one of the selected names (checked below for each image):
    // then no earlier vector can bear the same name.
    const std::vector<TFeatureVector*>& firstItems = images[0]->GetImageSegment()->GetFeatures()->items;
    std::vector<size_t> hints(featureCount, firstItems.size());
    for (size_t f = 0; f < featureCount; ++f)
        for (size_t p = 0; p < firstItems.size(); ++p)
            if (firstItems[p] && firstItems[p]->Name() == names[f]) {
                hints[f] = p;
                break;
            }
    size_t span = 0;
    for (size_t hint : hints)
        span = std::max(span, hint + 1);
    std::vector<unsigned char> covered(span, 0);
    for (size_t hint : hints)
        if (hint < span)
            covered[hint] = 1;
    const bool useHints =
        span <= firstItems.size() && std::all_of(covered.begin(), covered.end(), [](unsigned char c) { return c; });

    // The objects on the way from an image to its vectors lie anywhere in
    // memory; each one is fetched a few images ahead of its use, one step
    // of the way per distance.
    constexpr size_t kAhead = 4;
    auto listOf = [&images](size_t i) { return images[i]->GetImageSegment()->GetFeatures(); };
    for (size_t i = 0; i < count; ++i) {
        if (i + 4 * kAhead < count)
            PrefetchObject(images[i + 4 * kAhead]);
        if (i + 3 * kAhead < count)
            PrefetchObject(images[i + 3 * kAhead]->GetImageSegment());
        if (i + 2 * kAhead < count)
            PrefetchObject(listOf(i + 2 * kAhead));
        if (i + kAhead < count)
            __builtin_prefetch(listOf(i + kAhead)->items.data());
        if (useHints && i + kAhead / 2 < count) {
            const std::vector<TFeatureVector*>& ahead = listOf(i + kAhead / 2)->items;
            for (size_t hint : hints)
                if (hint < ahead.size())
                    PrefetchObject(ahead[hint]);
        }

        const TFeatureVectorList& vectors = *listOf(i);
        const double** row = table.values.data() + i * featureCount;
        bool hinted = useHints && vectors.items.size() >= span;
        for (size_t f = 0; hinted && f < featureCount; ++f) {
            const TFeatureVector* vector = vectors.items[hints[f]];
            hinted = vector && vector->Name() == names[f];
        }
        for (size_t f = 0; f < featureCount; ++f) {
            const TFeatureVector* vector = hinted ? vectors.items[hints[f]] : vectors.Find(names[f]);
            if (!vector || vector->GetLength() < lengths[f]) {
                table.comparable[i] = 0;
                continue;
            }
            row[f] = vector->GetData();
        }
    }
}

void TFunctionSearchImage::ComputeDistances(const TVectorTable& query,
                                            const std::vector<uint32_t>& lengths,
                                            const TVectorTable& images,
                                            std::vector<double>& distances)
{
    ComputeDistances(DistanceKernels(), query, lengths, images, distances);
}

void TFunctionSearchImage::ComputeDistances(const TDistanceKernels& kernels, const TVectorTable& query,
                                            const std::vector<uint32_t>& lengths,
                                            const TVectorTable& images, std::vector<double>& distances)
{
    const size_t featureCount = images.featureCount;
    const size_t count = images.comparable.size();
    distances.assign(count, kNotComparable);
    if (query.comparable.empty() || !query.comparable[0] || query.featureCount != featureCount ||
        lengths.size() != featureCount)
        return;
    const double* const* q = query.values.data();

    // The comparable images go to the kernel a group at a time; the last
    // group is filled up with its first image, whose extra sums are dropped.
    const size_t groupSize = kernels.groupSize;
    std::vector<const double* const*> rows(groupSize);
    std::vector<size_t> positions(groupSize);
    std::vector<double> sums(groupSize);
    size_t filled = 0;
    auto flush = [&] {
        for (size_t j = filled; j < groupSize; ++j)
            rows[j] = rows[0];
        kernels.sumGroup(q, lengths.data(), featureCount, rows.data(), sums.data());
        for (size_t j = 0; j < filled; ++j)
            distances[positions[j]] = sums[j];
        filled = 0;
    };
    for (size_t i = 0; i < count; ++i) {
        if (!images.comparable[i])
            continue;
        positions[filled] = i;
        rows[filled] = images.values.data() + i * featureCount;
        if (++filled == groupSize)
            flush();
    }
    if (filled > 0)
        flush();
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

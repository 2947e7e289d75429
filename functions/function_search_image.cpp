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

const TFeatureVectorList& VectorsOf(const TVarImage& image)
{
    return *image.GetImageSegment()->GetFeatures();
}

// Finds the selected vectors of one image after another, as
// TFeatureVectorList::Find finds them.
class TVectorFinder {
public:
    TVectorFinder(const std::vector<std::string>& names, const std::vector<uint32_t>& lengths,
                  const TVarImage& firstImage)
        : names(names), lengths(lengths), hints(names.size())
    {
        // Where the first image holds each selected vector. The images of a
        // database usually hold the same vectors in the same order, so each
        // image is first tried at those positions. A vector found there is
        // the one the lookup by name finds when every position before the
        // last of them holds one of the selected names (checked for each
        // image): then no earlier vector can bear the same name.
        const std::vector<TFeatureVector*>& items = VectorsOf(firstImage).items;
        for (size_t f = 0; f < names.size(); ++f) {
            hints[f] = items.size();
            for (size_t p = 0; p < items.size(); ++p)
                if (items[p] && items[p]->Name() == names[f]) {
                    hints[f] = p;
                    break;
                }
            span = std::max(span, hints[f] + 1);
        }
        std::vector<unsigned char> covered(span, 0);
        for (size_t hint : hints)
            covered[hint] = 1;
        useHints = span <= items.size() &&
                   std::all_of(covered.begin(), covered.end(), [](unsigned char c) { return c != 0; });
    }

    // The objects on the way from an image to its vectors lie anywhere in
    // memory: each one is fetched ahead of its use, one step of the way
    // per Ahead images, so that the steps of many images are under way at
    // once.
    template <size_t Ahead>
    void Prefetch(const std::vector<const TVarImage*>& images, size_t i) const
    {
        const size_t count = images.size();
        if (i + 4 * Ahead < count)
            PrefetchObject(images[i + 4 * Ahead]);
        if (i + 3 * Ahead < count)
            PrefetchObject(images[i + 3 * Ahead]->GetImageSegment());
        if (i + 2 * Ahead < count)
            PrefetchObject(images[i + 2 * Ahead]->GetImageSegment()->GetFeatures());
        if (i + Ahead < count)
            __builtin_prefetch(VectorsOf(*images[i + Ahead]).items.data());
        if (useHints && i + Ahead / 2 < count) {
            const std::vector<TFeatureVector*>& items = VectorsOf(*images[i + Ahead / 2]).items;
            for (size_t hint : hints)
                if (hint < items.size())
                    PrefetchObject(items[hint]);
        }
    }

    // The image's selected values into row; false when the image lacks one
    // of them or holds fewer values than the query (row is then partly
    // filled).
    bool Find(const TVarImage& image, const double** row) const
    {
        const TFeatureVectorList& vectors = VectorsOf(image);
        bool hinted = useHints && vectors.items.size() >= span;
        for (size_t f = 0; hinted && f < names.size(); ++f) {
            const TFeatureVector* vector = vectors.items[hints[f]];
            hinted = vector && vector->Name() == names[f];
        }
        bool comparable = true;
        for (size_t f = 0; f < names.size(); ++f) {
            const TFeatureVector* vector = hinted ? vectors.items[hints[f]] : vectors.Find(names[f]);
            if (!vector || vector->GetLength() < lengths[f]) {
                comparable = false;
                row[f] = nullptr;
                continue;
            }
            row[f] = vector->GetData();
        }
        return comparable;
    }

private:
    const std::vector<std::string>& names;
    const std::vector<uint32_t>& lengths;
    std::vector<size_t> hints;
    size_t span = 0;
    bool useHints = false;
};

// Hands the rows of comparable images to the kernel a group at a time and
// writes their distances. The last group is filled up with its first row,
// whose extra sums are dropped.
class TGroupSummer {
public:
    TGroupSummer(const TDistanceKernels& kernels, const double* const* query, const std::vector<uint32_t>& lengths,
                 double* distances)
        : kernels(kernels), query(query), lengths(lengths), distances(distances), rows(kernels.groupSize),
          positions(kernels.groupSize), sums(kernels.groupSize)
    {
    }

    bool Full() const { return filled == rows.size(); }
    size_t Filled() const { return filled; }

    void Add(size_t position, const double* const* row)
    {
        positions[filled] = position;
        rows[filled] = row;
        if (++filled == rows.size())
            Flush();
    }

    void Flush()
    {
        if (filled == 0)
            return;
        for (size_t j = filled; j < rows.size(); ++j)
            rows[j] = rows[0];
        kernels.sumGroup(query, lengths.data(), lengths.size(), rows.data(), sums.data());
        for (size_t j = 0; j < filled; ++j)
            distances[positions[j]] = sums[j];
        filled = 0;
    }

private:
    const TDistanceKernels& kernels;
    const double* const* query;
    const std::vector<uint32_t>& lengths;
    double* distances;
    std::vector<const double* const*> rows;
    std::vector<size_t> positions;
    std::vector<double> sums;
    size_t filled = 0;
};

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
    const size_t count = images.size();
    table.featureCount = featureCount;
    table.values.assign(count * featureCount, nullptr);
    table.comparable.assign(count, 1);
    if (count == 0 || featureCount == 0)
        return;
    const TVectorFinder finder(featureNames.lines, lengths, *images[0]);
    for (size_t i = 0; i < count; ++i) {
        finder.Prefetch<32>(images, i);
        table.comparable[i] = finder.Find(*images[i], table.values.data() + i * featureCount);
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
    TGroupSummer summer(kernels, query.values.data(), lengths, distances.data());
    for (size_t i = 0; i < count; ++i)
        if (images.comparable[i])
            summer.Add(i, images.values.data() + i * featureCount);
    summer.Flush();
}

size_t TFunctionSearchImage::SearchDistances(const TVarImage& query, const std::vector<const TVarImage*>& images,
                                             std::vector<double>& distances) const
{
    const std::vector<uint32_t> lengths = QueryLengths(query);
    const size_t featureCount = featureNames.lines.size();
    const size_t count = images.size();
    distances.assign(count, kNotComparable);
    if (count == 0 || featureCount == 0)
        return count;
    std::vector<const double*> queryRow(featureCount);
    if (!TVectorFinder(featureNames.lines, lengths, query).Find(query, queryRow.data()))
        return count;

    // Each image's vectors are looked up just before its sum, and the
    // objects on the way to them fetched while the kernel reads the values
    // of the images before: the scattered reads of the lookup hide behind
    // the streaming reads of the sums.
    const TDistanceKernels& kernels = DistanceKernels();
    TGroupSummer summer(kernels, queryRow.data(), lengths, distances.data());
    std::vector<const double*> groupRows(kernels.groupSize * featureCount);
    const TVectorFinder finder(featureNames.lines, lengths, *images[0]);
    size_t notComparable = 0;
    for (size_t i = 0; i < count; ++i) {
        finder.Prefetch<8>(images, i);
        const double** row = groupRows.data() + summer.Filled() * featureCount;
        if (finder.Find(*images[i], row))
            summer.Add(i, row);
        else
            ++notComparable;
    }
    summer.Flush();
    return notComparable;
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
    std::vector<double> distances;
    const size_t notComparable = SearchDistances(*query, images, distances);

    index->ReserveEntries(distances.size());
    for (size_t i = 0; i < distances.size(); ++i)
        index->AddEntry(static_cast<uint32_t>(i), distances[i]);
    if (notComparable > 0)
        Print(FormatString("%d images lack a feature to compare with, or have a shorter vector; "
                           "they are ranked last",
                           static_cast<int>(notComparable)));
    index->Sort();
    return true;
}

#include "functions/function_search_image.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>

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

// Asks for the cache line of an address. GCC (12) removes a loop whose only
// effect is __builtin_prefetch; the instruction written out stays.
inline void Prefetch(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 (%0)" : : "r"(address));
#else
    __builtin_prefetch(address);
#endif
}

// a == b, inline: feature names are a few bytes, and a call to memcmp per
// vector costs more than comparing them.
inline bool SameText(const std::string& a, const std::string& b)
{
    const size_t size = a.size();
    if (size != b.size())
        return false;
    const char* x = a.data();
    const char* y = b.data();
    for (size_t i = 0; i < size; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

// Brings the cache lines of an object, from its first to its last byte,
// ahead of its use.
template <typename T>
void PrefetchObject(const T* object)
{
    constexpr uintptr_t kLine = 64;
    const uintptr_t first = reinterpret_cast<uintptr_t>(object) & ~(kLine - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(object) + sizeof(T) - 1;
    for (uintptr_t line = first; line <= last; line += kLine)
        Prefetch(reinterpret_cast<const void*>(line));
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

namespace {

// Finds the selected vectors of one image after another, as
// TFeatureVectorList::Find finds them, and brings what each lookup reads
// into the cache ahead of it, one step of the way from an image to its
// vectors at a time.
class TVectorLookup {
public:
    TVectorLookup(const std::vector<std::string>& names, const std::vector<uint32_t>& lengths,
                  const TVarImage& firstImage)
        : names(names), lengths(lengths)
    {
        // Where the first image holds each selected vector. The images of a
        // database usually hold the same vectors in the same order, so each
        // image is first tried at those positions. A vector found there is
        // the one the lookup by name finds when every position before the
        // last of them holds one of the selected names (checked for each
        // image): then no earlier vector can bear the same name.
        const std::vector<TFeatureVector*>& firstItems = ListOf(&firstImage)->items;
        hints.assign(names.size(), firstItems.size());
        for (size_t f = 0; f < names.size(); ++f)
            for (size_t p = 0; p < firstItems.size(); ++p)
                if (firstItems[p] && firstItems[p]->Name() == names[f]) {
                    hints[f] = p;
                    break;
                }
        for (size_t hint : hints)
            span = std::max(span, hint + 1);
        std::vector<unsigned char> covered(span, 0);
        for (size_t hint : hints)
            if (hint < span)
                covered[hint] = 1;
        useHints = span <= firstItems.size() &&
                   std::all_of(covered.begin(), covered.end(), [](unsigned char c) { return c; });
    }

    // The values of the image's selected vectors, to row[0 .. featureCount);
    // false when one is missing or shorter than the query's.
    bool Collect(const TVarImage& image, const double** row) const
    {
        const TFeatureVectorList& vectors = *ListOf(&image);
        const size_t featureCount = names.size();
        bool hinted = useHints && vectors.items.size() >= span;
        for (size_t f = 0; hinted && f < featureCount; ++f) {
            const TFeatureVector* vector = vectors.items[hints[f]];
            hinted = vector && SameText(vector->Name(), names[f]);
        }
        bool comparable = true;
        for (size_t f = 0; f < featureCount; ++f) {
            const TFeatureVector* vector = hinted ? vectors.items[hints[f]] : vectors.Find(names[f]);
            if (!vector || vector->GetLength() < lengths[f]) {
                comparable = false;
                continue;
            }
            row[f] = vector->GetData();
        }
        return comparable;
    }

    // The steps of the way, each of which reads what the one before brought
    // in: the image, its whole-image segment, the segment's vector list, the
    // list's array of vectors, the vectors themselves.
    static void PrefetchImage(const TVarImage* image) { PrefetchObject(image); }
    static void PrefetchSegment(const TVarImage* image) { PrefetchObject(image->GetImageSegment()); }
    static void PrefetchList(const TVarImage* image) { PrefetchObject(ListOf(image)); }
    static void PrefetchItems(const TVarImage* image) { Prefetch(ListOf(image)->items.data()); }
    void PrefetchVectors(const TVarImage* image) const
    {
        const std::vector<TFeatureVector*>& items = ListOf(image)->items;
        if (useHints) {
            for (size_t hint : hints)
                if (hint < items.size())
                    PrefetchObject(items[hint]);
        } else {
            for (size_t p = 0; p < items.size() && p < kUnhintedPrefetch; ++p)
                PrefetchObject(items[p]);
        }
    }

private:
    static const TFeatureVectorList* ListOf(const TVarImage* image)
    {
        return image->GetImageSegment()->GetFeatures();
    }

    // Without positions to try, the first few vectors are fetched.
    static constexpr size_t kUnhintedPrefetch = 4;

    const std::vector<std::string>& names;
    const std::vector<uint32_t>& lengths;
    std::vector<size_t> hints;
    size_t span = 0;
    bool useHints = false;
};

} // namespace

namespace {

// Looks up the vectors of images[from .. to) into values (featureCount per
// image) and comparable, each step of the way from an image to its vectors
// taken a few images ahead of the lookup.
void CollectRange(const TVectorLookup& lookup, const std::vector<const TVarImage*>& images, size_t from,
                  size_t to, size_t featureCount, const double** values, unsigned char* comparable)
{
    const size_t count = images.size();
    constexpr size_t kAhead = 4;
    for (size_t i = from; i < to; ++i) {
        if (i + 4 * kAhead < count)
            TVectorLookup::PrefetchImage(images[i + 4 * kAhead]);
        if (i + 3 * kAhead < count)
            TVectorLookup::PrefetchSegment(images[i + 3 * kAhead]);
        if (i + 2 * kAhead < count)
            TVectorLookup::PrefetchList(images[i + 2 * kAhead]);
        if (i + kAhead < count)
            TVectorLookup::PrefetchItems(images[i + kAhead]);
        if (i + kAhead / 2 < count)
            lookup.PrefetchVectors(images[i + kAhead / 2]);
        comparable[i] = lookup.Collect(*images[i], values + i * featureCount);
    }
}

// Waits until the helper has published more than `wanted` images and
// returns how many it has. The helper is usually far ahead; when it is
// not, the wait spins a little and then gives the processor away.
size_t WaitBeyond(const std::atomic<size_t>& published, size_t wanted)
{
    for (unsigned spins = 0;; ++spins) {
        const size_t ready = published.load(std::memory_order_acquire);
        if (ready > wanted)
            return ready;
        if (spins < 256) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
}

} // namespace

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
    const TVectorLookup lookup(featureNames.lines, lengths, *images[0]);
    CollectRange(lookup, images, 0, count, featureCount, table.values.data(), table.comparable.data());
}

size_t TFunctionSearchImage::ComputeDistances(const TDistanceKernels& kernels, const TVarImage& query,
                                              const std::vector<const TVarImage*>& images,
                                              std::vector<double>& distances) const
{
    distances.assign(images.size(), kNotComparable);
    double* const out = distances.data();
    return PipelinedDistances(kernels, query, images,
                              [out](size_t position, double sum) { out[position] = sum; });
}

template <typename Store>
size_t TFunctionSearchImage::PipelinedDistances(const TDistanceKernels& kernels, const TVarImage& query,
                                                const std::vector<const TVarImage*>& images,
                                                Store&& store) const
{
    const size_t count = images.size();
    const size_t featureCount = featureNames.lines.size();
    const std::vector<uint32_t> lengths = QueryLengths(query);
    std::vector<const double*> q(featureCount, nullptr);
    if (count == 0 || featureCount == 0 ||
        !TVectorLookup(featureNames.lines, lengths, query).Collect(query, q.data()))
        return count;

    const TVectorLookup lookup(featureNames.lines, lengths, *images[0]);
    const size_t groupSize = kernels.groupSize;
    std::vector<const double* const*> rows(groupSize);
    std::vector<size_t> positions(groupSize);
    std::vector<double> sums(groupSize);
    size_t filled = 0;
    size_t notComparable = 0;
    // Sums the group of rows[0 .. filled); the last group is filled up with
    // its first image, whose extra sums are dropped.
    auto flush = [&] {
        for (size_t j = filled; j < groupSize; ++j)
            rows[j] = rows[0];
        kernels.sumGroup(q.data(), lengths.data(), featureCount, rows.data(), sums.data());
        for (size_t j = 0; j < filled; ++j)
            store(positions[j], sums[j]);
        filled = 0;
    };

    // A large database has its lookups done by a second thread, which
    // publishes the table of vectors a chunk at a time while this one sums
    // the images published so far. The lookups, chains of loads each
    // waiting for the one before, then take nothing from the pass, which
    // is bound by what one core can read from memory.
    if (count >= kHelperThreadMinimum) {
        TVectorTable& table = helperTable;
        table.featureCount = featureCount;
        // Every row the pass reads is written before it is published.
        if (table.values.size() < count * featureCount)
            table.values.resize(count * featureCount);
        if (table.comparable.size() < count)
            table.comparable.resize(count);
        const double** const values = table.values.data();
        unsigned char* const comparable = table.comparable.data();
        std::atomic<size_t> published{0};
        std::thread helper;
        try {
            helper = std::thread([&lookup, &images, &published, count, featureCount, values, comparable] {
                constexpr size_t kChunk = 256;
                for (size_t from = 0; from < count; from += kChunk) {
                    const size_t to = std::min(count, from + kChunk);
                    CollectRange(lookup, images, from, to, featureCount, values, comparable);
                    published.store(to, std::memory_order_release);
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the single-thread pipeline below.
        }
        if (helper.joinable()) {
            size_t ready = 0;
            for (size_t i = 0; i < count; ++i) {
                if (i >= ready)
                    ready = WaitBeyond(published, i);
                if (!comparable[i]) {
                    ++notComparable;
                    continue;
                }
                positions[filled] = i;
                rows[filled] = values + i * featureCount;
                if (++filled == groupSize)
                    flush();
            }
            helper.join();
            if (filled > 0)
                flush();
            return notComparable;
        }
    }

    // Otherwise the search runs as a pipeline of blocks of one group's
    // size: while the kernel sums the vectors of one block, the lookups of
    // the blocks behind it are under way, each block one step further along
    // the way from its images to their vectors than the block after it.
    std::vector<const double*> values(groupSize * featureCount);
    auto step = [&](size_t start, size_t blocksAhead, auto&& prefetch) {
        const size_t from = start + blocksAhead * groupSize;
        const size_t to = std::min(count, from + groupSize);
        for (size_t i = from; i < to; ++i)
            prefetch(images[i]);
    };
    for (size_t start = 0; start < count; start += groupSize) {
        step(start, 5, TVectorLookup::PrefetchImage);
        step(start, 4, TVectorLookup::PrefetchSegment);
        step(start, 3, TVectorLookup::PrefetchList);
        step(start, 2, TVectorLookup::PrefetchItems);
        step(start, 1, [&lookup](const TVarImage* image) { lookup.PrefetchVectors(image); });
        const size_t end = std::min(count, start + groupSize);
        for (size_t i = start; i < end; ++i) {
            const double** row = values.data() + filled * featureCount;
            if (!lookup.Collect(*images[i], row)) {
                ++notComparable;
                continue;
            }
            positions[filled] = i;
            rows[filled] = row;
            if (++filled == groupSize)
                flush();
        }
    }
    if (filled > 0)
        flush();
    return notComparable;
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
    const size_t notComparable = PipelinedDistances(
        DistanceKernels(), *query, images, [out](size_t position, double sum) { out[position].distance = sum; });
    if (notComparable > 0)
        Print(FormatString("%d images lack a feature to compare with, or have a shorter vector; "
                           "they are ranked last",
                           static_cast<int>(notComparable)));
    index->Sort();
    return true;
}

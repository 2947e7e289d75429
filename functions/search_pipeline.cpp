#include "functions/search_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "functions/distance_kernels.h"
#include "imaging/feature_vector.h"
#include "imaging/segment.h"
#include "variables/var_image.h"

namespace {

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

const TFeatureVectorList* ListOf(const TVarImage* image)
{
    return image->GetImageSegment()->GetFeatures();
}

// Finds the named vectors of one image after another, as
// TFeatureVectorList::Find finds them, and brings what each lookup reads
// into the cache ahead of it, one step of the way from an image to its
// vectors at a time.
class TVectorLookup {
public:
    TVectorLookup(const std::vector<std::string>& names, const std::vector<uint32_t>& lengths,
                  const TVarImage& firstImage)
        : names(names), lengths(lengths)
    {
        // Where the first image holds each named vector. The images of a
        // database usually hold the same vectors in the same order, so each
        // image is first tried at those positions. A vector found there is
        // the one the lookup by name finds when every position before the
        // last of them holds one of the names (checked for each image):
        // then no earlier vector can bear the same name.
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

    // The values of the image's named vectors, to row[0 .. featureCount);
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

    // The steps of the way from an image to its vectors, each of which
    // reads what the one before brought in: the image, its whole-image
    // segment, the segment's vector list, the list's array of vectors, the
    // vectors themselves.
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

    // Looks up the rows of images[from .. to) into the table.
    void CollectRows(const std::vector<const TVarImage*>& images, size_t from, size_t to,
                     const double** values, unsigned char* comparable) const
    {
        for (size_t i = from; i < to; ++i)
            comparable[i] = Collect(*images[i], values + i * names.size());
    }

    // The same, each step of the way taken a few images ahead of the
    // lookup.
    void CollectRange(const std::vector<const TVarImage*>& images, size_t from, size_t to,
                      const double** values, unsigned char* comparable) const
    {
        const size_t count = images.size();
        constexpr size_t kAhead = 4;
        for (size_t i = from; i < to; ++i) {
            if (i + 4 * kAhead < count)
                PrefetchImage(images[i + 4 * kAhead]);
            if (i + 3 * kAhead < count)
                PrefetchSegment(images[i + 3 * kAhead]);
            if (i + 2 * kAhead < count)
                PrefetchList(images[i + 2 * kAhead]);
            if (i + kAhead < count)
                PrefetchItems(images[i + kAhead]);
            if (i + kAhead / 2 < count)
                PrefetchVectors(images[i + kAhead / 2]);
            comparable[i] = Collect(*images[i], values + i * names.size());
        }
    }

private:
    // Without positions to try, the first few vectors are fetched.
    static constexpr size_t kUnhintedPrefetch = 4;

    const std::vector<std::string>& names;
    const std::vector<uint32_t>& lengths;
    std::vector<size_t> hints;
    size_t span = 0;
    bool useHints = false;
};

// Every row of the table a lookup may write, for count images.
void SizeTable(TVectorTable& table, size_t featureCount, size_t count)
{
    table.featureCount = featureCount;
    table.values.resize(count * featureCount);
    table.comparable.resize(count);
}

// The pass over the rows of a table, image by image: the comparable images
// go to the kernel a group at a time, the last group filled up with its
// first image, whose extra sums are dropped.
class TGroupPass {
public:
    TGroupPass(const TDistanceKernels& kernels, const std::vector<const double*>& queryRow,
               const std::vector<uint32_t>& lengths, const TVectorTable& table, TDistanceStore store)
        : kernels(kernels), query(queryRow.data()), lengths(lengths.data()), featureCount(table.featureCount),
          values(table.values.data()), comparable(table.comparable.data()), store(store),
          rows(kernels.groupSize), positions(kernels.groupSize), sums(kernels.groupSize)
    {
    }

    void Take(size_t i)
    {
        if (!comparable[i]) {
            ++notComparable;
            return;
        }
        positions[filled] = i;
        rows[filled] = values + i * featureCount;
        if (++filled == rows.size())
            Flush();
    }

    // Sums what is left; the number of images that could not be compared.
    size_t Finish()
    {
        if (filled > 0)
            Flush();
        return notComparable;
    }

private:
    void Flush()
    {
        for (size_t j = filled; j < rows.size(); ++j)
            rows[j] = rows[0];
        kernels.sumGroup(query, lengths, featureCount, rows.data(), sums.data());
        const size_t stored = filled;
        filled = 0;
        store(positions.data(), sums.data(), stored);
    }

    const TDistanceKernels& kernels;
    const double* const* query;
    const uint32_t* lengths;
    const size_t featureCount;
    const double* const* values;
    const unsigned char* comparable;
    TDistanceStore store;
    std::vector<const double* const*> rows;
    std::vector<size_t> positions;
    std::vector<double> sums;
    size_t filled = 0;
    size_t notComparable = 0;
};

// The lookups of a large search on a thread of their own, which writes the
// rows of the table a chunk at a time and publishes each chunk once it is
// written. The command's thread waits for a chunk by spinning a little and
// then sleeping until the helper wakes it; the helper takes the lock only
// when the waiter has gone to sleep. The destructor stops the lookups and
// joins the thread, on every way out of the search.
class TLookupsAhead {
public:
    // Starts the thread on the images from `first` on (the caller looks up
    // those before); Started() is false when no thread could be had.
    TLookupsAhead(const TVectorLookup& lookup, const std::vector<const TVarImage*>& images,
                  TVectorTable& table, size_t first)
        : published(first)
    {
        try {
            helper = std::thread([this, &lookup, &images, first, values = table.values.data(),
                                  comparable = table.comparable.data()] {
                const size_t count = images.size();
                for (size_t from = first; from < count && !stop.load(std::memory_order_relaxed); from += kChunk) {
                    const size_t to = std::min(count, from + kChunk);
                    lookup.CollectRange(images, from, to, values, comparable);
                    Publish(to);
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the caller does the lookups itself.
        }
    }

    ~TLookupsAhead()
    {
        stop.store(true, std::memory_order_relaxed);
        if (helper.joinable())
            helper.join();
    }

    TLookupsAhead(const TLookupsAhead&) = delete;
    TLookupsAhead& operator=(const TLookupsAhead&) = delete;

    bool Started() const { return helper.joinable(); }

    // Waits until the helper has published more than `wanted` images and
    // returns how many it has. The helper is usually far ahead.
    size_t WaitBeyond(size_t wanted)
    {
        for (unsigned spins = 0; spins < kSpins; ++spins) {
            const size_t ready = published.load(std::memory_order_acquire);
            if (ready > wanted)
                return ready;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        // The flag and the count are both sequentially consistent: either
        // the helper's next Publish sees the flag and wakes this thread, or
        // this thread sees the count that Publish stored.
        std::unique_lock<std::mutex> lock(mutex);
        sleeping.store(true);
        size_t ready;
        while ((ready = published.load()) <= wanted)
            wake.wait(lock);
        sleeping.store(false, std::memory_order_relaxed);
        return ready;
    }

private:
    void Publish(size_t to)
    {
        published.store(to);
        if (sleeping.load()) {
            const std::lock_guard<std::mutex> lock(mutex);
            wake.notify_one();
        }
    }

    // Images per chunk, and the number of polls before the waiter sleeps
    // (a few microseconds: a chunk's lookups take some tens of them).
    static constexpr size_t kChunk = 256;
    static constexpr unsigned kSpins = 256;

    std::atomic<size_t> published;
    std::atomic<bool> stop{false};
    std::atomic<bool> sleeping{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::thread helper;
};

} // namespace

TSearchPipeline::TSearchPipeline(const TDistanceKernels& kernels, const std::vector<std::string>& names,
                                 const TVarImage& query)
    : kernels(kernels), names(names), queryRow(names.size(), nullptr)
{
    const TFeatureVectorList& vectors = *ListOf(&query);
    for (const std::string& name : names) {
        const TFeatureVector* vector = vectors.Find(name);
        lengths.push_back(vector ? vector->GetLength() : 0);
    }
    queryComparable = TVectorLookup(names, lengths, query).Collect(query, queryRow.data());
}

void TSearchPipeline::Collect(const std::vector<const TVarImage*>& images, TVectorTable& table) const
{
    const size_t count = images.size();
    SizeTable(table, names.size(), count);
    if (count > 0)
        TVectorLookup(names, lengths, *images[0])
            .CollectRange(images, 0, count, table.values.data(), table.comparable.data());
}

size_t TSearchPipeline::Sum(const TVectorTable& table, TDistanceStore store) const
{
    const size_t count = table.comparable.size();
    if (!queryComparable || table.featureCount != names.size())
        return count;
    TGroupPass pass(kernels, queryRow, lengths, table, store);
    for (size_t i = 0; i < count; ++i)
        pass.Take(i);
    return pass.Finish();
}

size_t TSearchPipeline::Run(const std::vector<const TVarImage*>& images, TVectorTable& table,
                            TDistanceStore store) const
{
    const size_t count = images.size();
    if (!queryComparable || count == 0) {
        Collect(images, table);
        return count;
    }
    SizeTable(table, names.size(), count);
    const TVectorLookup lookup(names, lengths, *images[0]);
    TGroupPass pass(kernels, queryRow, lengths, table, store);

    // A large set has its lookups done by a second thread while this one
    // sums the images published so far. The lookups, chains of loads each
    // waiting for the one before, then take nothing from the pass, which
    // is bound by what one core can read from memory. This thread looks up
    // the first images itself while the helper starts, so that it does not
    // begin by waiting.
    size_t head = count;
    std::optional<TLookupsAhead> ahead;
    if (count >= kHelperThreadMinimum) {
        ahead.emplace(lookup, images, table, kOwnLookups);
        if (ahead->Started())
            head = kOwnLookups;
    }

    // The images up to the head run as a pipeline of blocks of one group's
    // size: while the kernel sums the vectors of one block, the lookups of
    // the blocks behind it are under way, each block one step further along
    // the way from its images to their vectors than the block after it.
    const size_t groupSize = kernels.groupSize;
    auto step = [&](size_t from, size_t blocksAhead, auto&& prefetch) {
        const size_t first = from + blocksAhead * groupSize;
        const size_t last = std::min(head, first + groupSize);
        for (size_t i = first; i < last; ++i)
            prefetch(images[i]);
    };
    for (size_t from = 0; from < head; from += groupSize) {
        step(from, 5, TVectorLookup::PrefetchImage);
        step(from, 4, TVectorLookup::PrefetchSegment);
        step(from, 3, TVectorLookup::PrefetchList);
        step(from, 2, TVectorLookup::PrefetchItems);
        step(from, 1, [&lookup](const TVarImage* image) { lookup.PrefetchVectors(image); });
        const size_t to = std::min(head, from + groupSize);
        lookup.CollectRows(images, from, to, table.values.data(), table.comparable.data());
        for (size_t i = from; i < to; ++i)
            pass.Take(i);
    }
    size_t ready = head;
    for (size_t i = head; i < count; ++i) {
        if (i >= ready)
            ready = ahead->WaitBeyond(i);
        pass.Take(i);
    }
    return pass.Finish();
}

#include "variables/var_database_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

TVarDatabaseIndex::TVarDatabaseIndex()
{
    typeName = "databaseindex";
}

TVarDatabaseIndex::~TVarDatabaseIndex() = default;

std::unique_ptr<TVar> TVarDatabaseIndex::CreateNew() const
{
    return std::make_unique<TVarDatabaseIndex>();
}

void TVarDatabaseIndex::Assign(const TVar* other)
{
    const auto* source = dynamic_cast<const TVarDatabaseIndex*>(other);
    if (!source || source == this)
        return;
    databaseName = source->databaseName;
    queryFilename = source->queryFilename;
    entries = source->entries;
}

std::string TVarDatabaseIndex::GetDescription() const
{
    return "Database index";
}

bool TVarDatabaseIndex::EntryLess(const TIndexEntry& a, const TIndexEntry& b)
{
    const bool aNan = std::isnan(a.distance);
    const bool bNan = std::isnan(b.distance);
    if (aNan != bNan)
        return bNan;
    if (!aNan && a.distance != b.distance)
        return a.distance < b.distance;
    return a.imageIndex < b.imageIndex;
}

namespace {

// A key whose unsigned order is EntryLess's order of the distances: the
// bits of a positive double with the sign bit set, those of a negative one
// inverted, -0 as +0, and every distance that is not a number last.
uint64_t DistanceKey(double distance)
{
    if (std::isnan(distance))
        return ~uint64_t{0};
    if (distance == 0.0)
        distance = 0.0;
    uint64_t bits;
    std::memcpy(&bits, &distance, sizeof bits);
    return (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
}

// EntryLess's order, by the keys.
bool KeyLess(const TIndexEntry& a, const TIndexEntry& b)
{
    const uint64_t aKey = DistanceKey(a.distance);
    const uint64_t bKey = DistanceKey(b.distance);
    return aKey != bKey ? aKey < bKey : a.imageIndex < b.imageIndex;
}

void InsertionSort(TIndexEntry* data, size_t count)
{
    for (size_t i = 1; i < count; ++i) {
        const TIndexEntry item = data[i];
        size_t j = i;
        for (; j > 0 && KeyLess(item, data[j - 1]); --j)
            data[j] = data[j - 1];
        data[j] = item;
    }
}

constexpr size_t kFewEntries = 32;

// Orders data[0, count), whose keys lie within [low, high] and whose image
// positions ascend, as EntryLess does. The entries are dealt into buckets by
// the leading bits of their keys' distance from low, keeping their order,
// and each bucket is ordered the same way in its turn; a bucket of equal
// keys is in order already, and a few entries are sorted by insertion.
// scratch holds count entries.
void SortByKey(TIndexEntry* data, TIndexEntry* scratch, uint32_t count, uint64_t low, uint64_t high)
{
    if (count <= kFewEntries) {
        InsertionSort(data, count);
        return;
    }
    if (low == high)
        return;
    // About one bucket per entry, at most 2^16 of them. Each round takes
    // at least 8 bits off the range, so there are at most 8.
    const int rangeBits = 64 - __builtin_clzll(high - low);
    const int countBits = 63 - __builtin_clzll(count);
    const int digitBits = std::min(rangeBits, std::max(8, std::min(16, countBits)));
    const int shift = rangeBits - digitBits;
    const size_t buckets = static_cast<size_t>((high - low) >> shift) + 1;
    auto bucketOf = [low, shift](const TIndexEntry& entry) {
        return static_cast<size_t>((DistanceKey(entry.distance) - low) >> shift);
    };
    std::vector<uint32_t> ends(buckets, 0);
    for (uint32_t i = 0; i < count; ++i)
        ++ends[bucketOf(data[i])];
    uint32_t offset = 0;
    for (uint32_t& end : ends)
        offset += std::exchange(end, offset);
    // Dealing moves each bucket's start to its end.
    for (uint32_t i = 0; i < count; ++i)
        scratch[ends[bucketOf(data[i])]++] = data[i];
    std::copy(scratch, scratch + count, data);
    uint32_t begin = 0;
    for (size_t b = 0; b < buckets; ++b) {
        const uint32_t size = ends[b] - begin;
        if (size > 1) {
            // The keys of bucket b (the last one may end at the largest key).
            const uint64_t bucketLow = low + (static_cast<uint64_t>(b) << shift);
            const uint64_t bucketHigh = bucketLow + std::min(high - bucketLow, (uint64_t{1} << shift) - 1);
            SortByKey(data + begin, scratch + begin, size, bucketLow, bucketHigh);
        }
        begin = ends[b];
    }
}

// Orders data[0, count), whose positions ascend, as EntryLess does, by the
// leading 32 bits of the keys' distances from low (the key's range, from low
// to high, spans rangeBits bits). The short keys, each with its entry's
// position, are sorted by a stable least-significant-digit radix sort, so
// that entries of equal short keys keep ascending positions; each run of
// equal short keys is then ordered by the whole keys. The buffers are kept
// from one sort to the next.
void SortByShortKey(std::vector<TIndexEntry>& entries, uint64_t low, int rangeBits)
{
    static thread_local std::vector<uint64_t> words;
    static thread_local std::vector<uint64_t> wordScratch;
    static thread_local std::vector<TIndexEntry> ordered;
    const uint32_t count = static_cast<uint32_t>(entries.size());
    const int shift = std::max(0, rangeBits - 32);
    words.resize(count);
    wordScratch.resize(count);
    ordered.resize(count);

    // Three digits of 11, 11 and 10 bits, counted in one pass.
    constexpr int kDigitBits = 11;
    constexpr size_t kDigits = 3;
    constexpr size_t kBuckets = size_t{1} << kDigitBits;
    static thread_local std::vector<uint32_t> counts;
    counts.assign(kDigits * kBuckets, 0);
    uint32_t* const count0 = counts.data();
    uint32_t* const count1 = count0 + kBuckets;
    uint32_t* const count2 = count1 + kBuckets;
    const TIndexEntry* const source = entries.data();
    uint64_t* const word = words.data();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t shortKey = static_cast<uint32_t>((DistanceKey(source[i].distance) - low) >> shift);
        word[i] = (static_cast<uint64_t>(shortKey) << 32) | i;
        ++count0[shortKey & (kBuckets - 1)];
        ++count1[(shortKey >> kDigitBits) & (kBuckets - 1)];
        ++count2[shortKey >> (2 * kDigitBits)];
    }
    uint64_t* from = words.data();
    uint64_t* to = wordScratch.data();
    for (size_t d = 0; d < kDigits; ++d) {
        uint32_t* const bucket = count0 + d * kBuckets;
        const int digitShift = 32 + kDigitBits * static_cast<int>(d);
        // A digit that every key shares moves nothing.
        if (bucket[(from[0] >> digitShift) & (kBuckets - 1)] == count)
            continue;
        uint32_t offset = 0;
        for (size_t b = 0; b < kBuckets; ++b)
            offset += std::exchange(bucket[b], offset);
        for (uint32_t i = 0; i < count; ++i)
            to[bucket[(from[i] >> digitShift) & (kBuckets - 1)]++] = from[i];
        std::swap(from, to);
    }

    TIndexEntry* const result = ordered.data();
    for (uint32_t i = 0; i < count; ++i)
        result[i] = source[static_cast<uint32_t>(from[i])];
    // Runs of equal short keys, by their whole keys.
    for (uint32_t begin = 0; begin < count;) {
        const uint32_t shortKey = static_cast<uint32_t>(from[begin] >> 32);
        uint32_t end = begin + 1;
        while (end < count && static_cast<uint32_t>(from[end] >> 32) == shortKey)
            ++end;
        if (end - begin > 1 && shift > 0) {
            uint64_t runLow = ~uint64_t{0};
            uint64_t runHigh = 0;
            for (uint32_t i = begin; i < end; ++i) {
                const uint64_t key = DistanceKey(result[i].distance);
                runLow = std::min(runLow, key);
                runHigh = std::max(runHigh, key);
            }
            // The entries list, no longer needed, serves as scratch.
            SortByKey(result + begin, entries.data() + begin, end - begin, runLow, runHigh);
        }
        begin = end;
    }
    entries.swap(ordered);
}

} // namespace

void TVarDatabaseIndex::Sort()
{
    // Entries added in ascending image position (as the search adds them)
    // are sorted on their distance keys, keeping equal keys in that order:
    // the order EntryLess gives, found with few comparisons. Any other order
    // of positions goes to the comparison sort.
    bool ascending = entries.size() > kFewEntries && entries.size() <= UINT32_MAX;
    uint64_t low = ~uint64_t{0};
    uint64_t high = 0;
    for (size_t i = 0; ascending && i < entries.size(); ++i) {
        ascending = i == 0 || entries[i - 1].imageIndex < entries[i].imageIndex;
        const uint64_t key = DistanceKey(entries[i].distance);
        low = std::min(low, key);
        high = std::max(high, key);
    }
    if (!ascending) {
        std::sort(entries.begin(), entries.end(), EntryLess);
        return;
    }
    if (low == high)
        return;
    SortByShortKey(entries, low, 64 - __builtin_clzll(high - low));
}

#include "variables/var_database_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

constexpr size_t kFewEntries = 32;

// Orders data[0, count) as EntryLess does, given that the entries come in
// ascending image position. The entries are dealt into buckets by the
// leading bits of their keys' distance from the smallest key, in their
// order, and each bucket is ordered the same way in its turn; a bucket of
// equal keys is in order already, and a few entries are sorted by EntryLess.
// scratch holds count entries.
void SortByKey(TIndexEntry* data, TIndexEntry* scratch, size_t count)
{
    if (count <= kFewEntries) {
        std::sort(data, data + count, TVarDatabaseIndex::EntryLess);
        return;
    }
    uint64_t low = DistanceKey(data[0].distance);
    uint64_t high = low;
    for (size_t i = 1; i < count; ++i) {
        const uint64_t key = DistanceKey(data[i].distance);
        low = std::min(low, key);
        high = std::max(high, key);
    }
    if (low == high)
        return;

    // About one bucket per entry, at most 2^16 of them. Each round takes at
    // least 8 bits off the range, so there are at most 8 rounds.
    const int rangeBits = 64 - __builtin_clzll(high - low);
    const int countBits = 63 - __builtin_clzll(count);
    const int digitBits = std::min(rangeBits, std::max(8, std::min(16, countBits)));
    const int shift = rangeBits - digitBits;
    const size_t buckets = static_cast<size_t>((high - low) >> shift) + 1;
    std::vector<size_t> starts(buckets + 1, 0);
    for (size_t i = 0; i < count; ++i)
        ++starts[((DistanceKey(data[i].distance) - low) >> shift) + 1];
    for (size_t b = 0; b < buckets; ++b)
        starts[b + 1] += starts[b];
    std::vector<size_t> next(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < count; ++i)
        scratch[next[(DistanceKey(data[i].distance) - low) >> shift]++] = data[i];
    std::copy(scratch, scratch + count, data);
    for (size_t b = 0; b < buckets; ++b)
        if (starts[b + 1] - starts[b] > 1)
            SortByKey(data + starts[b], scratch + starts[b], starts[b + 1] - starts[b]);
}

} // namespace

void TVarDatabaseIndex::Sort()
{
    // Entries added in ascending image position (as the search adds them)
    // are dealt into buckets by their distance keys, which keeps equal
    // distances in that order: the order EntryLess gives, found with few
    // comparisons. Any other order of positions goes to the comparison
    // sort.
    bool ascending = true;
    for (size_t i = 1; ascending && i < entries.size(); ++i)
        ascending = entries[i - 1].imageIndex < entries[i].imageIndex;
    if (!ascending || entries.size() <= kFewEntries) {
        std::sort(entries.begin(), entries.end(), EntryLess);
        return;
    }
    std::vector<TIndexEntry> scratch(entries.size());
    SortByKey(entries.data(), scratch.data(), entries.size());
}

#include "variables/var_database_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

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

struct TKeyedEntry {
    uint64_t key;
    TIndexEntry entry;
};

} // namespace

void TVarDatabaseIndex::Sort()
{
    // Entries added in ascending image position (as the search adds them)
    // are sorted by a stable radix sort on the distance keys, which keeps
    // equal distances in that order: the order EntryLess gives, found
    // without comparisons. Any other order of positions goes to the
    // comparison sort.
    constexpr size_t kRadixFrom = 256;
    bool ascending = true;
    for (size_t i = 1; ascending && i < entries.size(); ++i)
        ascending = entries[i - 1].imageIndex < entries[i].imageIndex;
    if (!ascending || entries.size() < kRadixFrom) {
        std::sort(entries.begin(), entries.end(), EntryLess);
        return;
    }

    constexpr int kDigitBits = 11;
    constexpr int kPasses = (64 + kDigitBits - 1) / kDigitBits;
    constexpr size_t kBuckets = size_t{1} << kDigitBits;
    std::vector<TKeyedEntry> from(entries.size());
    std::vector<TKeyedEntry> to(entries.size());
    std::vector<size_t> counts(kPasses * kBuckets, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        from[i] = {DistanceKey(entries[i].distance), entries[i]};
        for (int pass = 0; pass < kPasses; ++pass)
            ++counts[pass * kBuckets + ((from[i].key >> (pass * kDigitBits)) & (kBuckets - 1))];
    }
    for (int pass = 0; pass < kPasses; ++pass) {
        size_t* count = counts.data() + pass * kBuckets;
        // A digit that every key shares moves nothing.
        if (std::find(count, count + kBuckets, entries.size()) != count + kBuckets)
            continue;
        size_t offset = 0;
        for (size_t b = 0; b < kBuckets; ++b)
            offset += std::exchange(count[b], offset);
        const int shift = pass * kDigitBits;
        for (const TKeyedEntry& keyed : from)
            to[count[(keyed.key >> shift) & (kBuckets - 1)]++] = keyed;
        from.swap(to);
    }
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = from[i].entry;
}

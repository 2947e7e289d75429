#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "variables/var_database_index.h"
#include "variables/var_image.h"

namespace {

std::vector<uint32_t> Order(const TVarDatabaseIndex& index)
{
    std::vector<uint32_t> order;
    for (const TIndexEntry& entry : index.GetEntries())
        order.push_back(entry.imageIndex);
    return order;
}

TEST(DatabaseIndex, SortsAscendingWithTiesByPositionAndNotANumberLast)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TVarDatabaseIndex index;
    const std::vector<double> distances = {2.0, nan, 1.0, inf, nan, 1.0, 0.0, -0.0};
    for (size_t i = 0; i < distances.size(); ++i)
        index.AddEntry(static_cast<uint32_t>(i), distances[i]);
    index.Sort();
    EXPECT_EQ(Order(index), (std::vector<uint32_t>{6, 7, 2, 5, 0, 3, 1, 4}));
}

TEST(DatabaseIndex, SortOfManyNotANumbersIsConsistent)
{
    // std::sort with a comparator that is no strict weak ordering reads
    // outside the range on inputs like this one.
    std::mt19937 random(7);
    TVarDatabaseIndex index;
    for (uint32_t i = 0; i < 5000; ++i) {
        const double d = (random() % 3 == 0) ? std::nan("") : static_cast<double>(random() % 50);
        index.AddEntry(i, d);
    }
    index.Sort();
    const auto& entries = index.GetEntries();
    ASSERT_EQ(entries.size(), 5000u);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), TVarDatabaseIndex::EntryLess));
    const auto firstNan = std::find_if(entries.begin(), entries.end(),
                                       [](const TIndexEntry& e) { return std::isnan(e.distance); });
    EXPECT_TRUE(std::all_of(firstNan, entries.end(),
                            [](const TIndexEntry& e) { return std::isnan(e.distance); }));
}

// Large rankings (sorted without comparisons) come out exactly as the
// comparison sort orders them: ties by position, -0 beside +0, negative
// values, infinities and not-a-numbers, also when the positions come in
// another order, and when most distances lie close together beside a few far
// ones (as search distances do beside images that cannot be compared), when
// they spread evenly over a narrow range as a search's do, or lie within a
// few thousand units of the last place, and when positions leave gaps.
TEST(DatabaseIndex, SortOfLargeRankingsIsTheComparisonOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        size_t count;
        bool shuffled;
        bool clustered = false;
        // 1: spread evenly over [0.5, 1.5); 2: within 2^20 units of the last
        // place above 1.
        int spread = 0;
        uint32_t step = 1;
    };
    const std::vector<Case> cases = {
        {"small", 255, false}, {"first radix size", 256, false}, {"large", 5000, false},
        {"large, positions shuffled", 5000, true},
        {"few", 32, false}, {"first bucketed size", 33, false},
        {"clustered", 20000, false, true}, {"clustered, positions shuffled", 3000, true, true},
        {"search-like", 100000, false, false, 1}, {"search-like, gaps", 4000, false, false, 1, 3},
        {"last places", 30000, false, false, 2}, {"last places, gaps", 500, false, false, 2, 7},
        {"clustered, gaps", 20000, false, true, 0, 5},
    };
    std::mt19937_64 random(11);
    const std::vector<double> specials = {0.0, -0.0, inf, -inf, nan, -nan, 1e-310, -1e-310,
                                          std::numeric_limits<double>::max()};
    for (const Case& c : cases) {
        TVarDatabaseIndex index;
        std::vector<TIndexEntry> expected;
        std::vector<uint32_t> positions(c.count);
        for (uint32_t i = 0; i < c.count; ++i)
            positions[i] = i * c.step;
        if (c.shuffled)
            std::shuffle(positions.begin(), positions.end(), random);
        for (uint32_t position : positions) {
            // Few distinct values, so that ties are common, spread over
            // magnitudes so that every digit of the key varies.
            double d;
            if (c.spread != 0) {
                d = c.spread == 1 ? 0.5 + std::ldexp(static_cast<double>(random() >> 11), -53)
                                  : 1.0 + std::ldexp(static_cast<double>(random() % (1u << 20)), -52);
                index.AddEntry(position, d);
                expected.push_back({position, d});
                continue;
            }
            if (c.clustered) {
                // Sums near 1.33 that differ in their last bits only, ties,
                // and now and then a special value.
                const uint64_t pick = random() % 64;
                d = pick == 0   ? specials[random() % specials.size()]
                    : pick == 1 ? 1.33
                                : 1.33 + std::ldexp(static_cast<double>(random() % 4096),
                                                    -static_cast<int>(12 + random() % 40));
                index.AddEntry(position, d);
                expected.push_back({position, d});
                continue;
            }
            switch (random() % 4) {
            case 0: d = specials[random() % specials.size()]; break;
            case 1: d = static_cast<double>(random() % 7) * 0.125; break;
            case 2: d = std::ldexp(static_cast<double>(random() % 1000), static_cast<int>(random() % 80) - 40); break;
            default: d = -static_cast<double>(random() % 5); break;
            }
            index.AddEntry(position, d);
            expected.push_back({position, d});
        }
        std::sort(expected.begin(), expected.end(), TVarDatabaseIndex::EntryLess);
        index.Sort();
        ASSERT_EQ(index.GetEntries().size(), expected.size()) << c.what;
        for (size_t i = 0; i < expected.size(); ++i) {
            const TIndexEntry& got = index.GetEntries()[i];
            ASSERT_EQ(got.imageIndex, expected[i].imageIndex) << c.what << ", rank " << i;
            ASSERT_EQ(std::memcmp(&got.distance, &expected[i].distance, sizeof got.distance), 0)
                << c.what << ", rank " << i;
        }
    }
}

TEST(DatabaseIndex, AssignCopiesTheResultAndDescribesItself)
{
    TVarDatabaseIndex a;
    a.SetName("a");
    a.SetDatabaseName("db");
    a.SetQueryFilename("/photos/q.jpg");
    a.AddEntry(1, 0.5);
    a.AddEntry(0, 0.25);

    TVarDatabaseIndex b;
    b.SetName("b");
    b.AddEntry(7, 1.0);
    b.Assign(&a);
    EXPECT_EQ(b.GetName(), "b");
    EXPECT_EQ(b.GetDatabaseName(), "db");
    EXPECT_EQ(b.GetQueryFilename(), "/photos/q.jpg");
    EXPECT_EQ(Order(b), (std::vector<uint32_t>{1, 0}));

    TVarImage image;
    b.Assign(&image);
    b.Assign(&b);
    EXPECT_EQ(Order(b), (std::vector<uint32_t>{1, 0}));

    b.ClearEntries();
    EXPECT_TRUE(b.GetEntries().empty());
    EXPECT_EQ(b.GetDescription(), "Database index");
    EXPECT_EQ(b.GetType(), "databaseindex");
    const std::unique_ptr<TVar> fresh = a.CreateNew();
    EXPECT_EQ(fresh->GetType(), "databaseindex");
    EXPECT_TRUE(static_cast<TVarDatabaseIndex*>(fresh.get())->GetEntries().empty());
}

} // namespace

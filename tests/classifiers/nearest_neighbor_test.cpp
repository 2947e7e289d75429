#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>

#include "classifiers/classifier_nearest_neighbor.h"
#include "tests/classifiers/classifier_test_util.h"

namespace {

TEST(NearestNeighbor, DecidesByL1DistanceOnASmall2DSet)
{
    TClassifierNearestNeighbor classifier;
    EXPECT_EQ(classifier.Classify(MakeVector({1.0, 1.0}).get()), 0.0); // no samples
    classifier.SetCopySamples(true);
    AddSeparableSet(classifier);
    for (const THeldOut& point : HeldOutPoints()) {
        SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
        EXPECT_EQ(classifier.Classify(MakeVector({point.x, point.y}).get()),
                  point.present ? 1.0 : -1.0);
    }
    // L1, not Euclidean: from the origin, (1.5, 1.5) is 3 in L1 and 2.12 in
    // Euclidean distance, (2.9, 0) is 2.9 in both.
    TClassifierNearestNeighbor metric;
    metric.SetCopySamples(true);
    auto negative = MakeVector({1.5, 1.5});
    auto positive = MakeVector({2.9, 0.0});
    metric.AddNegative(negative.get());
    metric.AddPositive(positive.get());
    EXPECT_EQ(metric.Classify(MakeVector({0.0, 0.0}).get()), 1.0);
}

TEST(NearestNeighbor, TiesAndSpecialQueries)
{
    auto positive = MakeVector({0.0, 0.0});
    auto negative = MakeVector({2.0, 2.0});
    TClassifierNearestNeighbor classifier; // by pointer: the vectors are ours
    classifier.AddPositive(positive.get());
    classifier.AddNegative(negative.get());

    EXPECT_EQ(classifier.Classify(MakeVector({1.0, 1.0}).get()), 1.0); // tie: positive wins
    EXPECT_EQ(classifier.Classify(MakeVector({2.0, 2.0}).get()), -1.0); // equal values, other object
    EXPECT_EQ(classifier.Classify(MakeVector({}).get()), 1.0);          // empty query: all distances 0
    EXPECT_EQ(classifier.Classify(MakeVector({NAN, NAN}).get()), 0.0);  // NaN never wins
    // The stored sample itself is not compared with itself.
    EXPECT_EQ(classifier.Classify(positive.get()), -1.0);
    // A longer query is compared over the sample's values only.
    EXPECT_EQ(classifier.Classify(MakeVector({2.0, 2.0, 100.0}).get()), -1.0);

    TClassifierNearestNeighbor single;
    single.AddPositive(positive.get());
    EXPECT_EQ(single.Classify(positive.get()), 0.0);

    TClassifierNearestNeighbor negativesOnly;
    negativesOnly.AddNegative(negative.get());
    EXPECT_EQ(negativesOnly.Classify(MakeVector({0.0, 0.0}).get()), -1.0);
    EXPECT_EQ(negativesOnly.Classify(MakeVector({}).get()), -1.0);
}

TEST(NearestNeighbor, SaveWritesCountsAndValuesLittleEndian)
{
    TClassifierNearestNeighbor empty;
    EXPECT_EQ(SavedBytes(empty), std::string(12, '\0'));

    TClassifierNearestNeighbor classifier;
    classifier.SetCopySamples(true);
    auto n1 = MakeVector({-1.0, 0.5});
    classifier.AddNegative(n1.get());
    // Without positives L comes from the first negative.
    EXPECT_EQ(SavedBytes(classifier),
              LittleEndian32(2) + LittleEndian32(0) + LittleEndian32(1) +
                  LittleEndianDouble(-1.0) + LittleEndianDouble(0.5));
}

TEST(NearestNeighbor, SaveLoadRoundTripGivesTheSameDecisions)
{
    TClassifierNearestNeighbor original;
    original.SetCopySamples(true);
    AddSeparableSet(original);
    const std::string bytes = SavedBytes(original);
    EXPECT_EQ(bytes.size(), 12u + 8u * 2u * 12u);

    TClassifierNearestNeighbor loaded; // copy samples off before Load
    auto stale = MakeVector({100.0, 100.0});
    loaded.AddNegative(stale.get());
    ASSERT_TRUE(LoadFrom(loaded, bytes));
    EXPECT_TRUE(loaded.GetCopySamples());
    EXPECT_TRUE(loaded.GetPositives().OwnsItems());
    EXPECT_EQ(loaded.GetPositives().items.size(), 6u);
    EXPECT_EQ(loaded.GetNegatives().items.size(), 6u);
    for (const THeldOut& point : HeldOutPoints()) {
        auto query = MakeVector({point.x, point.y});
        EXPECT_EQ(loaded.Classify(query.get()), original.Classify(query.get()));
    }
    EXPECT_EQ(SavedBytes(loaded), bytes);
    EXPECT_EQ(Values(*stale), (std::vector<double>{100.0, 100.0})); // the caller's vector is untouched
}

// The stored samples are the model: a stream that fails leaves none, and
// no count makes Load allocate more than the stream holds.
TEST(NearestNeighbor, BadStreamsLeaveNoSamplesAndAllocateNothingUnbounded)
{
    TClassifierNearestNeighbor source;
    source.SetCopySamples(true);
    AddSeparableSet(source);
    const std::string bytes = SavedBytes(source);
    const std::string zero = LittleEndian32(0);
    const struct {
        const char* what;
        std::string stream;
    } cases[] = {
        {"last byte missing", bytes.substr(0, bytes.size() - 1)},
        {"ends in P", bytes.substr(0, 6)},
        {"negative length", LittleEndian32(-1) + zero + zero},
        {"negative count", LittleEndian32(2) + LittleEndian32(-1) + zero},
        {"values beyond the stream", LittleEndian32(1 << 30) + LittleEndian32(1 << 30) + LittleEndianDouble(1.0)},
        {"empty samples without end", zero + LittleEndian32(0x7fffffff)},
        {"empty negatives without end", zero + zero + LittleEndian32(0x7fffffff)},
        {"more empty samples than allowed", zero + LittleEndian32((1 << 16) + 1) + zero},
        {"N missing", LittleEndian32(2) + LittleEndian32(1) + LittleEndianDouble(1.0) + LittleEndianDouble(2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TClassifierNearestNeighbor classifier;
        AddSeparableSet(classifier);
        EXPECT_FALSE(LoadFrom(classifier, c.stream));
        EXPECT_TRUE(classifier.GetPositives().items.empty());
        EXPECT_TRUE(classifier.GetNegatives().items.empty());
        EXPECT_TRUE(classifier.GetCopySamples());
        EXPECT_EQ(classifier.Classify(MakeVector({8.0, 8.0}).get()), 0.0);
    }

    // Empty samples within the bound are a valid stream.
    TClassifierNearestNeighbor empties;
    ASSERT_TRUE(LoadFrom(empties, zero + LittleEndian32(1 << 16) + LittleEndian32(3)));
    EXPECT_EQ(empties.GetPositives().items.size(), 1u << 16);
    EXPECT_EQ(empties.GetNegatives().items.size(), 3u);
    EXPECT_EQ(empties.Classify(MakeVector({}).get()), 1.0);
}

// A pipe cannot tell its size: a count beyond its bytes fails where the
// pipe ends, having read no more than it held.
TEST(NearestNeighbor, CountsBeyondAPipeFailAtItsEnd)
{
    for (const std::string& bytes :
         {LittleEndian32(1) + LittleEndian32(0x7fffffff) + LittleEndianDouble(1.0),
          LittleEndian32(0) + LittleEndian32(0x7fffffff)}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(ends[1]);
        FILE* in = fdopen(ends[0], "rb");
        ASSERT_NE(in, nullptr);
        TClassifierNearestNeighbor classifier;
        EXPECT_FALSE(classifier.Load(in));
        EXPECT_TRUE(classifier.GetPositives().items.empty());
        std::fclose(in);
    }
}

} // namespace

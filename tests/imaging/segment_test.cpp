#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "imaging/image.h"
#include "imaging/segment.h"
#include "tests/imaging/imaging_test_util.h"
#include "tests/support/test_images.h"

namespace {

// The new vector is handed over to the segment's list; nothing in these tests deletes it. It is
// appended without a look at names already present.
void AddVector(TImageSegment& segment, const std::string& name, std::vector<double> values)
{
    auto* vector = new TFeatureVector;
    vector->SetName(name);
    vector->SetLength(uint32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        vector->GetData()[i] = values[i];
    segment.GetFeatures()->items.push_back(vector);
}

TEST(ImageSegment, CloneCopiesRectangleAndVectorsButNotTheTag)
{
    TImageSegmentRect source(10, 20, 30, 30);
    AddVector(source, "hsv", {0.25, 0.75});
    AddVector(source, "lbp", {1.0});
    source.SetTag("car");

    std::unique_ptr<TImageSegment> clone(source.Clone());
    // Clone returns the base type, so the cast shows that the copy is still a rectangle.
    auto* rect = dynamic_cast<TImageSegmentRect*>(clone.get());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->GetX(), 10);
    EXPECT_EQ(rect->GetY(), 20);
    EXPECT_EQ(rect->GetWidth(), 30);
    EXPECT_EQ(rect->GetHeight(), 30);
    EXPECT_EQ(rect->GetTag(), "");
    const TFeatureVectorList& copies = *clone->GetFeatures();
    ASSERT_EQ(copies.items.size(), 2u);
    EXPECT_EQ(copies.items[0]->GetName(), "hsv");
    EXPECT_EQ(copies.items[1]->GetName(), "lbp");
    // Different pointers alone would not prove separate values, so the test also writes 5.0 into
    // the copy and expects the source to keep 0.75.
    EXPECT_NE(copies.items[0], source.GetFeatures()->items[0]);
    copies.items[0]->GetData()[1] = 5.0;
    EXPECT_EQ(source.GetFeatures()->items[0]->GetData()[1], 0.75);
}

TEST(ImageSegment, CopyFromReplacesEveryVectorAndKeepsTheTag)
{
    TImageSegmentRect source(1, 2, 3, 4);
    AddVector(source, "lbp", {2.0});
    TImageSegmentRect target(9, 9, 9, 9);
    AddVector(target, "hsv", {1.0});
    AddVector(target, "edges", {1.0, 2.0});
    target.SetTag("sky");
    target.CopyFrom(source);
    ASSERT_EQ(target.GetFeatures()->items.size(), 1u);
    EXPECT_EQ(target.GetFeatures()->items[0]->GetName(), "lbp");
    EXPECT_EQ(target.GetX(), 1);
    EXPECT_EQ(target.GetHeight(), 4);
    EXPECT_EQ(target.GetTag(), "sky");

    // A copy that first cleared the target would lose its own source here.
    target.CopyFrom(target);  // onto itself: unchanged
    ASSERT_EQ(target.GetFeatures()->items.size(), 1u);
    EXPECT_EQ(target.GetFeatures()->items[0]->GetData()[0], 2.0);
}

TEST(ImageSegmentList, AssignReplacesWithClonesInOrder)
{
    TImageSegmentList source, target;
    for (int i = 0; i < 3; ++i) {
        auto* segment = new TImageSegmentRect(i, 0, 1, 1);
        AddVector(*segment, "hsv", {double(i)});
        source.segments.push_back(segment);
    }
    // The five old segments have x from 100 up, so one left in place could not be mistaken for a
    // clone with x 0, 1 or 2.
    for (int i = 0; i < 5; ++i)
        target.segments.push_back(new TImageSegmentRect(100 + i, 0, 1, 1));
    target.Assign(source);
    ASSERT_EQ(target.segments.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        auto* rect = dynamic_cast<TImageSegmentRect*>(target.segments[size_t(i)]);
        ASSERT_NE(rect, nullptr);
        EXPECT_NE(rect, source.segments[size_t(i)]);
        EXPECT_EQ(rect->GetX(), i);
        EXPECT_EQ(rect->GetFeatures()->items[0]->GetData()[0], double(i));
    }
    // Source and target are the same list, so clearing before cloning would leave it empty.
    target.Assign(target);  // onto itself: unchanged
    EXPECT_EQ(target.segments.size(), 3u);
    target.Clear();
    EXPECT_TRUE(target.segments.empty());
}

// A mid-grey picture with Gaussian blobs, some darker, some brighter.
struct TBlob {
    int x, y;
    // The amplitude is added to the grey level 128 at the centre: -100 gives 28, 110 gives 238.
    double sigma, amplitude;
};

void FillBlobs(TImageColor& image, int width, int height, const std::vector<TBlob>& blobs)
{
    image.Allocate(width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 128.0;
            // The blobs add up, each falling off with distance: for sigma 6 and amplitude -100, a
            // pixel 6 away gets 128 - 60.7, which rounds to 67.
            for (const TBlob& b : blobs)
                v += b.amplitude * std::exp(-((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) /
                                            (2 * b.sigma * b.sigma));
            // Clamping comes before rounding, so the result fits an unsigned char even where blobs
            // add up beyond the range.
            auto grey = static_cast<unsigned char>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
            image.SetPixel(x, y, grey, grey, grey);
        }
}

TEST(InterestPointsSift, FindsPointsAtBlobs)
{
    const std::vector<TBlob> blobs = {
        {60, 50, 6, -100}, {170, 60, 8, 110}, {110, 140, 5, 100}, {220, 150, 7, -110}};
    TImageColor image;
    FillBlobs(image, 280, 200, blobs);
    TInterestPointsSift sift;
    std::vector<TInterestPoint> points = {{-1, -1}};  // replaced
    sift.Detect(image, points);
    ASSERT_FALSE(points.empty());
    auto distance = [](const TInterestPoint& p, const TBlob& b) { return std::hypot(p.x - b.x, p.y - b.y); };
    for (const TBlob& blob : blobs) {
        double nearest = 1e9;
        for (const TInterestPoint& p : points)
            nearest = std::min(nearest, distance(p, blob));
        EXPECT_LE(nearest, 2.0) << "blob at " << blob.x << "," << blob.y;
    }
    // The reverse check: no point may lie far from all blobs. The limit of 32 is four times the
    // largest sigma; there a blob adds less than 0.04, so the rounded picture is flat.
    for (const TInterestPoint& p : points) {
        double nearest = 1e9;
        for (const TBlob& blob : blobs)
            nearest = std::min(nearest, distance(p, blob));
        EXPECT_LE(nearest, 4 * 8.0) << "point at " << p.x << "," << p.y << " far from every blob";
        EXPECT_TRUE(p.x >= 0 && p.x < 280 && p.y >= 0 && p.y < 200);
    }
}

// Memory that VLFeat cannot get (here a limit on what it may take) stops
// the detection with std::bad_alloc, wherever VLFeat runs short; the next
// detection on the thread, and detections on other threads at the same
// time, give the points of an unhindered run.
TEST(InterestPointsSift, OutOfMemoryStopsTheDetectionAndTheNextOneWorks)
{
    const std::vector<TBlob> blobs = {{60, 50, 6, -100}, {170, 60, 8, 110}, {110, 140, 5, 100}};
    TImageColor image;
    FillBlobs(image, 280, 200, blobs);
    TInterestPointsSift sift;
    std::vector<TInterestPoint> expected;
    sift.Detect(image, expected);
    ASSERT_FALSE(expected.empty());
    auto same = [](const std::vector<TInterestPoint>& a, const std::vector<TInterestPoint>& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](const TInterestPoint& p, const TInterestPoint& q) {
                   return p.x == q.x && p.y == q.y;
               });
    };
    // From the first buffer VLFeat asks for to the last keypoints.
    for (const long long limit : {1LL, 4096LL, 300000LL, 1000000LL}) {
        SCOPED_TRACE(limit);
        TInterestPointsSift::SetMemoryLimit(limit);
        std::vector<TInterestPoint> points = {{1, 1}};
        EXPECT_THROW(sift.Detect(image, points), std::bad_alloc);
        TInterestPointsSift::SetMemoryLimit(0);
        sift.Detect(image, points);
        EXPECT_TRUE(same(points, expected));
    }
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            if (t == 0)
                TInterestPointsSift::SetMemoryLimit(4096);
            for (int round = 0; round < 5; ++round) {
                std::vector<TInterestPoint> points;
                try {
                    sift.Detect(image, points);
                    wrong[size_t(t)] += t == 0 || !same(points, expected);
                } catch (const std::bad_alloc&) {
                    wrong[size_t(t)] += t != 0;
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(InterestPointsSift, UniformSmallAndEmptyPicturesGiveNoPoints)
{
    struct Case {
        int width, height;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {5, 5}, {2, 300}, {300, 2}, {7, 8}, {8, 8}, {9, 9}, {23, 23}, {40, 30}, {320, 240}};
    TInterestPointsSift sift;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        TImageColor uniform;
        FillSolid(uniform, c.width, c.height, 90, 90, 90);
        // The old point must go even when the picture is empty or has nothing to find. One
        // detector serves all sizes, so nothing may carry over between them.
        std::vector<TInterestPoint> points = {{1, 1}};
        sift.Detect(uniform, points);
        EXPECT_TRUE(points.empty());
        // Noise on tiny pictures: whatever is found lies inside.
        TImageColor noisy;
        FillRandom(noisy, c.width, c.height, 4);
        sift.Detect(noisy, points);
        // Noise may or may not give points, so only their position is checked. For the 0x0 picture
        // no position passes, so any point fails.
        for (const TInterestPoint& p : points)
            EXPECT_TRUE(p.x >= 0 && p.x < c.width && p.y >= 0 && p.y < c.height) << p.x << "," << p.y;
    }
}

}  // namespace

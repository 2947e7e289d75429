/*
 * Checks where PlaceSquare puts a 30-pixel span around a point on one axis: it slides inwards at
 * an edge and shrinks only when the picture itself is shorter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "functions/function_segment_image.h"

namespace {

TEST(SegmentSquare, ShiftsInwardsAtEdgesAndClipsToSmallPictures)
{
    struct Case {
        int point;
        int size;
        int start;
        int length;
    };
    // Point 86 of 100: 86 - 15 = 71 would end at 101, so the start is pulled back to 70.
    const std::vector<Case> cases = {
        {10, 100, 0, 30}, {16, 100, 1, 30}, {50, 100, 35, 30}, {86, 100, 70, 30},
        {99, 100, 70, 30}, {0, 30, 0, 30},  {29, 30, 0, 30},   {5, 20, 0, 20},
        {19, 20, 0, 20},   {0, 1, 0, 1},    {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int start = -1;
        int length = -1;
        TFunctionSegmentImage::PlaceSquare(c.point, c.size, start, length);
        EXPECT_EQ(start, c.start) << "point " << c.point << " size " << c.size;
        EXPECT_EQ(length, c.length) << "point " << c.point << " size " << c.size;
        EXPECT_GE(start, 0);
        EXPECT_LE(start + length, c.size);
    }
}

} // namespace

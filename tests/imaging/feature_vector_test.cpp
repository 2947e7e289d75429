/*
 * Checks copying, resizing and ownership for a named array of doubles and for a list of pointers
 * to such arrays. MakeVector builds the inputs on the heap, and Names turns a list into strings so
 * that contents and order are compared in one step. A list owns its items until
 * SetOwnsItems(false) is called, so a test either hands its pointers to the list or keeps them in
 * unique_ptr next to it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/feature_vector.h"

namespace {

// The caller takes ownership of the result. SetLength has to run before the loop, because GetData
// is null while the length is 0.
TFeatureVector* MakeVector(const std::string& name, std::vector<double> values)
{
    auto* vector = new TFeatureVector;
    vector->SetName(name);
    vector->SetLength(uint32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        vector->GetData()[i] = values[i];
    return vector;
}

std::vector<std::string> Names(const TFeatureVectorList& list)
{
    std::vector<std::string> names;
    // A null entry is shown as "<null>" instead of being dereferenced.
    for (const TFeatureVector* vector : list.items)
        names.push_back(vector ? vector->GetName() : "<null>");
    return names;
}

TEST(FeatureVector, SetLengthKeepsValuesOnlyForTheSameLength)
{
    TFeatureVector vector;
    EXPECT_EQ(vector.GetData(), nullptr);
    EXPECT_EQ(vector.GetLength(), 0u);
    vector.SetLength(256);
    ASSERT_NE(vector.GetData(), nullptr);
    vector.GetData()[255] = 4.5;
    // The address is kept to show that setting the same length again does not replace the array.
    const double* array = vector.GetData();
    vector.SetLength(256);
    EXPECT_EQ(vector.GetData(), array);
    EXPECT_EQ(vector.GetData()[255], 4.5);
    vector.SetLength(3);
    EXPECT_EQ(vector.GetLength(), 3u);
    vector.SetLength(0);
    EXPECT_EQ(vector.GetData(), nullptr);
}

TEST(FeatureVector, CopyFromCopiesValuesAndName)
{
    std::unique_ptr<TFeatureVector> source(MakeVector("hsv", {1.0, 2.0, 3.0}));
    TFeatureVector copy;
    // Starting with 10 values shows that CopyFrom takes over the source's length of 3.
    copy.SetLength(10);
    copy.CopyFrom(*source);
    EXPECT_EQ(copy.GetName(), "hsv");
    ASSERT_EQ(copy.GetLength(), 3u);
    EXPECT_NE(copy.GetData(), source->GetData());
    EXPECT_EQ(copy.GetData()[2], 3.0);
    copy.GetData()[0] = 9.0;
    EXPECT_EQ(source->GetData()[0], 1.0);

    TFeatureVector empty;
    empty.SetName("lbp");
    copy.CopyFrom(empty);
    EXPECT_EQ(copy.GetLength(), 0u);
    EXPECT_EQ(copy.GetName(), "lbp");

    copy.CopyFrom(copy);  // onto itself: unchanged
    EXPECT_EQ(copy.GetName(), "lbp");

    // Clear zeroes the values but keeps the length.
    source->Clear();
    EXPECT_EQ(source->GetLength(), 3u);
    EXPECT_EQ(source->GetData()[1], 0.0);
}

TEST(FeatureVectorList, FindIsExactAndTakesTheFirst)
{
    TFeatureVectorList list;
    EXPECT_TRUE(list.OwnsItems());
    list.items.push_back(MakeVector("hsv", {1.0}));
    // The searches for later or absent names have to step over this null entry.
    list.items.push_back(nullptr);
    list.items.push_back(MakeVector("lbp", {2.0}));
    list.items.push_back(MakeVector("hsv", {3.0}));
    ASSERT_NE(list.Find("hsv"), nullptr);
    EXPECT_EQ(list.Find("hsv")->GetData()[0], 1.0);
    EXPECT_EQ(list.Find("LBP"), nullptr);
    EXPECT_EQ(list.Find("lb"), nullptr);
    EXPECT_EQ(list.Find("lbp "), nullptr);
    EXPECT_EQ(list.Find(""), nullptr);
}

TEST(FeatureVectorList, RemoveTakesEveryMatchAndKeepsTheOrder)
{
    TFeatureVectorList list;
    // The matches stand at the start, in the middle and at the end.
    for (const char* name : {"hsv", "lbp", "hsv", "edges", "hsv"})
        list.items.push_back(MakeVector(name, {0.0}));
    list.Remove("hsv");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"lbp", "edges"}));
    list.Remove("HSV");
    list.Remove("nothing");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"lbp", "edges"}));
    list.Clear();
    EXPECT_TRUE(list.items.empty());
}

TEST(FeatureVectorList, ListThatDoesNotOwnLeavesTheVectorsAlone)
{
    std::unique_ptr<TFeatureVector> a(MakeVector("hsv", {1.0, 2.0}));
    std::unique_ptr<TFeatureVector> b(MakeVector("lbp", {3.0}));
    {
        TFeatureVectorList list;
        list.SetOwnsItems(false);
        // The same pointer appears twice, so a list that deleted its items would free it twice,
        // and the unique_ptr once more.
        list.items = {a.get(), b.get(), a.get()};
        list.Remove("hsv");
        EXPECT_EQ(Names(list), (std::vector<std::string>{"lbp"}));
        list.items.push_back(a.get());
        list.Clear();
        EXPECT_TRUE(list.items.empty());
        list.items.push_back(b.get());
    }  // destroyed without deleting
    EXPECT_EQ(a->GetData()[1], 2.0);
    EXPECT_EQ(b->GetName(), "lbp");
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "functions/distance_kernels.h"
#include "functions/function_search_image.h"
#include "functions/search_pipeline.h"
#include "imaging/feature_vector.h"
#include "imaging/segment.h"
#include "interpreter/var.h"
#include "tests/variables/vector_helpers.h"
#include "variables/var_database.h"
#include "variables/var_database_index.h"
#include "variables/var_image.h"

namespace {

using Lines = std::vector<std::string>;
using Vectors = std::vector<std::pair<std::string, std::vector<double>>>;

void SetVectors(TVarImage& image, const Vectors& vectors)
{
    TFeatureVectorList& list = *image.GetImageSegment()->GetFeatures();
    list.Clear();
    for (const auto& [name, values] : vectors)
        AppendVector(list, name, values);
}

// A variable table with a database "db", a query image "q" and a search
// function whose messages are collected.
class SearchFixture : public ::testing::Test {
protected:
    SearchFixture()
    {
        auto database = std::make_unique<TVarDatabase>();
        database->SetName("db");
        database->SetLocation("/photos");
        db = database.get();
        variables.AddVariable(std::move(database));
        auto image = std::make_unique<TVarImage>();
        image->SetName("q");
        image->SetFilename("/photos/q.jpg");
        query = image.get();
        variables.AddVariable(std::move(image));
        search.SetVarList(&variables);
        search.SetOnOutput([this](const std::string& text) { messages.push_back(text); });
    }

    TVarImage& AddImage(const Vectors& vectors)
    {
        auto image = std::make_unique<TVarImage>();
        image->SetFilename("/photos/im" + std::to_string(db->GetImageCount() + 1) + ".jpg");
        SetVectors(*image, vectors);
        TVarImage& added = *image;
        db->AppendImage(std::move(image));
        return added;
    }

    // Assigning an empty database empties the list.
    void ClearDatabase()
    {
        const TVarDatabase empty;
        db->Assign(&empty);
    }

    bool Search(const std::string& database = "db", const std::string& image = "q")
    {
        messages.clear();
        const TParameterList parameters = {database, image};
        EXPECT_TRUE(search.CheckParameters(parameters));
        return search.ExecuteWithResult(&index, parameters);
    }

    std::vector<double> DistancesByImage() const
    {
        std::vector<double> distances(index.GetEntries().size(), -1.0);
        for (const TIndexEntry& entry : index.GetEntries())
            distances.at(entry.imageIndex) = entry.distance;
        return distances;
    }

    TVarList variables;
    TVarDatabase* db = nullptr;
    TVarImage* query = nullptr;
    TFunctionSearchImage search;
    TVarDatabaseIndex index;
    Lines messages;
};

TEST_F(SearchFixture, SumsAbsoluteDifferencesOverTheSelectedFeatures)
{
    SetVectors(*query, {{"hsv", {1, 2, 3}}, {"lbp", {0.5}}, {"edges", {1}}});
    AddImage({{"lbp", {0.25, 100}}, {"hsv", {2, 2, 5, 100}}, {"gabor", {7}}});
    AddImage({{"lbp", {0.5}}, {"hsv", {1, 2, 3}}});
    AddImage({{"hsv", {1, 2, 4}}, {"lbp", {0.5}}});
    ASSERT_TRUE(Search());
    // The first image decides the features and their order; the extra
    // values of longer vectors do not count.
    EXPECT_EQ(messages, (Lines{"Matching with features: lbp, hsv"}));
    EXPECT_EQ(DistancesByImage(), (std::vector<double>{3.25, 0.0, 1.0}));
    ASSERT_EQ(index.GetEntries().size(), 3u);
    EXPECT_EQ(index.GetEntries()[0].imageIndex, 1u);
    EXPECT_EQ(index.GetEntries()[1].imageIndex, 2u);
    EXPECT_EQ(index.GetEntries()[2].imageIndex, 0u);
    EXPECT_EQ(index.GetDatabaseName(), "db");
    EXPECT_EQ(index.GetQueryFilename(), "/photos/q.jpg");
    EXPECT_EQ(search.GetFeatureNames().lines, (Lines{"lbp", "hsv"}));

    // A new search into the same index replaces everything.
    SetVectors(*query, {{"hsv", {1, 2, 3}}});
    query->SetFilename("/photos/other.jpg");
    ASSERT_TRUE(Search());
    EXPECT_EQ(messages, (Lines{"Matching with features: hsv"}));
    EXPECT_EQ(DistancesByImage(), (std::vector<double>{3.0, 0.0, 1.0}));
    EXPECT_EQ(index.GetQueryFilename(), "/photos/other.jpg");
}

TEST_F(SearchFixture, RanksImagesThatCannotBeComparedLast)
{
    SetVectors(*query, {{"hsv", {1, 2, 3}}, {"lbp", {1}}});
    AddImage({{"hsv", {1, 2, 3}}, {"lbp", {3}}});
    AddImage({{"hsv", {1, 2}}, {"lbp", {1}}});              // shorter than the query's
    AddImage({{"lbp", {1}}});                              // no hsv
    AddImage({{"hsv", {1, 2, 3}}, {"lbp", {std::nan("")}}}); // not a number
    AddImage({{"hsv", {1, 2, 3}}, {"lbp", {1}}});
    ASSERT_TRUE(Search());
    EXPECT_EQ(messages, (Lines{"Matching with features: hsv, lbp",
                               "2 images lack a feature to compare with, or have a shorter "
                               "vector; they are ranked last"}));
    std::vector<uint32_t> order;
    for (const TIndexEntry& entry : index.GetEntries())
        order.push_back(entry.imageIndex);
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 0, 1, 2, 3}));
    EXPECT_EQ(index.GetEntries()[2].distance, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(index.GetEntries()[4].distance));
}

TEST_F(SearchFixture, ReportsEachFailureInOrder)
{
    TVarDatabase empty;
    struct Case {
        std::string database;
        std::string image;
        std::string message;
    };
    auto other = std::make_unique<TVarDatabase>();
    other->SetName("empty");
    variables.AddVariable(std::move(other));

    SetVectors(*query, {{"lbp", {1}}});
    const std::vector<Case> before = {
        {"q", "q", "First parameter is not of type 'database'"},
        {"q", "db", "First parameter is not of type 'database'"},
        {"db", "db", "Second parameter is not of type 'image'"},
        {"empty", "q", "Database does not contain images"},
    };
    for (const Case& c : before) {
        EXPECT_FALSE(Search(c.database, c.image)) << c.database << ", " << c.image;
        EXPECT_EQ(messages, (Lines{c.message}));
    }
    AddImage({{"hsv", {1}}});
    EXPECT_FALSE(Search());
    EXPECT_EQ(messages, (Lines{"No features found to compare images with"}));

    messages.clear();
    EXPECT_FALSE(search.CheckParameters({"db"}));
    EXPECT_FALSE(search.CheckParameters({"nodb", "noimage"}));
    EXPECT_EQ(messages, (Lines{"Function needs 2 parameters",
                               "Parameter 1 (nodb) is an unknown variable",
                               "Parameter 2 (noimage) is an unknown variable"}));
}

// The sums as the plain loop gives them: features in order, values by
// ascending k, one image at a time.
double ReferenceDistance(const std::vector<std::vector<double>>& query,
                         const std::vector<std::vector<double>>& image)
{
    double sum = 0.0;
    for (size_t f = 0; f < query.size(); ++f)
        for (size_t k = 0; k < query[f].size(); ++k)
            sum = sum + std::fabs(query[f][k] - image[f][k]);
    return sum;
}

TEST_F(SearchFixture, DistancesOfManyImagesAreBitExactWithThePlainLoop)
{
    std::mt19937_64 random(42);
    // Values of very different magnitudes make the sum depend on its order.
    auto value = [&random]() {
        const double mantissa = static_cast<double>(random() % 1000000) / 1000000.0;
        return std::ldexp(mantissa, static_cast<int>(random() % 60) - 30);
    };
    auto make = [&value](size_t n) {
        std::vector<double> v(n);
        for (double& x : v)
            x = value();
        return v;
    };
    const std::vector<std::vector<double>> q = {make(37), make(5)};
    SetVectors(*query, {{"hsv", q[0]}, {"lbp", q[1]}});
    std::vector<std::vector<std::vector<double>>> images;
    for (int i = 0; i < 103; ++i) {
        images.push_back({make(37), make(5)});
        if (i == 50)
            images.back()[0].resize(36); // not comparable, in the middle of a block
        AddImage({{"hsv", images.back()[0]}, {"lbp", images.back()[1]}});
    }
    ASSERT_TRUE(Search());
    const std::vector<double> distances = DistancesByImage();
    for (size_t i = 0; i < images.size(); ++i) {
        const double expected =
            i == 50 ? std::numeric_limits<double>::infinity() : ReferenceDistance(q, images[i]);
        EXPECT_EQ(std::memcmp(&distances[i], &expected, sizeof expected), 0)
            << "image " << i << ": " << distances[i] << " vs " << expected;
        EXPECT_EQ(search.ComputeDistance(*query, *db->GetImage(i)), expected) << "image " << i;
    }
}

// Values of very different magnitudes, so that a sum taken in another order
// gives other bits.
class ValueMaker {
public:
    explicit ValueMaker(uint64_t seed) : random(seed) {}
    double Value()
    {
        const double mantissa = static_cast<double>(random() % 1000000) / 1000000.0;
        return std::ldexp(mantissa, static_cast<int>(random() % 60) - 30);
    }
    std::vector<double> Values(size_t n)
    {
        std::vector<double> v(n);
        for (double& x : v)
            x = Value();
        return v;
    }
    uint64_t Next() { return random(); }

private:
    std::mt19937_64 random;
};

// The plain distance over the named features, each vector found as the
// lookup by name finds it; +inf when the image cannot be compared.
double ReferenceDistance(const TVarImage& query, const TVarImage& image, const Lines& names)
{
    double sum = 0.0;
    for (const std::string& name : names) {
        const TFeatureVector* q = query.GetImageSegment()->GetFeatures()->Find(name);
        const TFeatureVector* d = image.GetImageSegment()->GetFeatures()->Find(name);
        if (!d || d->GetLength() < q->GetLength())
            return std::numeric_limits<double>::infinity();
        for (uint32_t k = 0; k < q->GetLength(); ++k)
            sum = sum + std::fabs(q->GetData()[k] - d->GetData()[k]);
    }
    return sum;
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// What one stage of the pipeline gave: a distance per image (+inf where
// nothing was stored) and the count it returned.
struct Outcome {
    std::vector<double> distances;
    size_t notComparable = 0;
};

// Runs run(store) for a set of `size` images, each image stored at most once.
template <typename Run>
Outcome Collected(size_t size, Run&& run)
{
    Outcome outcome;
    outcome.distances.assign(size, std::numeric_limits<double>::infinity());
    std::vector<unsigned char> stored(size, 0);
    auto store = [&](size_t position, double distance) {
        EXPECT_LT(position, size);
        EXPECT_EQ(stored.at(position)++, 0) << "image " << position << " stored twice";
        outcome.distances.at(position) = distance;
    };
    outcome.notComparable = run(TDistanceStore(store));
    return outcome;
}

bool SameTables(const TVectorTable& a, const TVectorTable& b)
{
    if (a.featureCount != b.featureCount || a.comparable != b.comparable ||
        a.values.size() != b.values.size())
        return false;
    // A row that is not comparable may be filled in only in part.
    for (size_t i = 0; i < a.comparable.size(); ++i)
        for (size_t f = 0; a.comparable[i] && f < a.featureCount; ++f)
            if (a.values[i * a.featureCount + f] != b.values[i * a.featureCount + f])
                return false;
    return true;
}

// A search into an index that holds an earlier, larger ranking (and after
// the search kept its buffers from it) gives exactly the ranking of a fresh
// search into a fresh index: no entry of the earlier one is left over.
TEST_F(SearchFixture, ASecondSearchReplacesTheEarlierRanking)
{
    ValueMaker maker(5);
    auto make = [&maker](size_t n) {
        std::vector<double> v(n);
        for (double& x : v)
            x = maker.Value();
        return v;
    };
    SetVectors(*query, {{"hsv", make(9)}});
    for (int i = 0; i < 90; ++i)
        AddImage({{"hsv", make(9)}});
    ASSERT_TRUE(Search());
    ASSERT_EQ(index.GetEntries().size(), 90u);
    ClearDatabase();
    for (int i = 0; i < 41; ++i)
        AddImage(i % 10 == 3 ? Vectors{{"lbp", make(9)}} : Vectors{{"hsv", make(9)}});
    ASSERT_TRUE(Search());

    TFunctionSearchImage fresh;
    fresh.SetVarList(&variables);
    fresh.SetOnOutput([](const std::string&) {});
    TVarDatabaseIndex freshIndex;
    ASSERT_TRUE(fresh.ExecuteWithResult(&freshIndex, {"db", "q"}));
    ASSERT_EQ(index.GetEntries().size(), 41u);
    ASSERT_EQ(freshIndex.GetEntries().size(), 41u);
    for (size_t i = 0; i < 41; ++i) {
        EXPECT_EQ(index.GetEntries()[i].imageIndex, freshIndex.GetEntries()[i].imageIndex) << "rank " << i;
        EXPECT_EQ(std::memcmp(&index.GetEntries()[i].distance, &freshIndex.GetEntries()[i].distance,
                              sizeof(double)),
                  0)
            << "rank " << i;
    }
    EXPECT_EQ(index.GetEntries().back().distance, std::numeric_limits<double>::infinity());
}

// Every kernel set this processor runs, on databases of every size around
// the group sizes and the look-ahead of the lookups, gives the plain sums bit
// for bit, with the lookups running ahead of the pass (Run) and with the
// lookups before the pass (Collect, then Sum), which leave the same table;
// images that cannot be compared are not stored, are counted, and do not
// disturb their neighbours in a group.
TEST_F(SearchFixture, EveryKernelSetGivesThePlainSumsForEverySize)
{
    struct Lengths {
        const char* what;
        std::vector<size_t> query;
    };
    const std::vector<Lengths> shapes = {
        {"odd lengths", {37, 5}},
        {"one value each", {1, 1}},
        {"histograms", {256, 256}},
        {"one feature, even length", {2}},
        {"three features", {3, 0, 64}},
    };
    const std::vector<size_t> sizes = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 95, 96, 97, 100, 161};
    const Lines allNames = {"hsv", "lbp", "edges"};
    for (const Lengths& shape : shapes) {
        ValueMaker maker(shape.query.size() * 1000 + shape.query[0]);
        Vectors queryVectors;
        Lines names;
        for (size_t f = 0; f < shape.query.size(); ++f) {
            names.push_back(allNames[f]);
            queryVectors.push_back({allNames[f], maker.Values(shape.query[f])});
        }
        SetVectors(*query, queryVectors);
        for (size_t size : sizes) {
            ClearDatabase();
            std::vector<const TVarImage*> images;
            for (size_t i = 0; i < size; ++i) {
                Vectors vectors;
                for (size_t f = 0; f < names.size(); ++f) {
                    size_t length = shape.query[f];
                    const uint64_t kind = maker.Next() % 8;
                    if (i > 0 && kind == 0 && length > 0)
                        length -= 1; // shorter than the query's
                    else if (kind == 1)
                        length += 3; // longer: the extra values do not count
                    if (i > 0 && kind == 2)
                        continue; // missing
                    vectors.push_back({names[f], maker.Values(length)});
                }
                images.push_back(&AddImage(vectors));
            }
            std::vector<double> expected;
            size_t notComparable = 0;
            for (const TVarImage* image : images) {
                expected.push_back(ReferenceDistance(*query, *image, names));
                notComparable += std::isinf(expected.back());
            }
            for (const TDistanceKernels* kernels : AvailableDistanceKernels()) {
                const TSearchPipeline pipeline(*kernels, names, *query);
                TVectorTable ahead, before;
                const Outcome run = Collected(size, [&](TDistanceStore store) {
                    return pipeline.Run(images, ahead, store);
                });
                pipeline.Collect(images, before);
                EXPECT_TRUE(SameTables(ahead, before)) << kernels->name << ", " << shape.what << ", " << size;
                const Outcome sum = Collected(size, [&](TDistanceStore store) { return pipeline.Sum(before, store); });
                for (const bool lookupsAhead : {true, false}) {
                    const Outcome& outcome = lookupsAhead ? run : sum;
                    EXPECT_EQ(outcome.notComparable, notComparable);
                    for (size_t i = 0; i < size; ++i)
                        EXPECT_TRUE(SameBits(outcome.distances[i], expected[i]))
                            << kernels->name << (lookupsAhead ? ", lookups ahead" : "") << ", " << shape.what
                            << ", " << size << " images, image " << i << ": " << outcome.distances[i] << " vs "
                            << expected[i];
                }
            }
            if (size == 0)
                continue;
            ASSERT_TRUE(Search());
            ASSERT_EQ(search.GetFeatureNames().lines, names);
            const std::vector<double> searched = DistancesByImage();
            for (size_t i = 0; i < size; ++i)
                EXPECT_TRUE(SameBits(searched[i], expected[i]))
                    << "searchimage, " << shape.what << ", " << size << " images, image " << i;
        }
    }
}

// A query that lacks a named vector compares with nothing, and no name at
// all gives the empty sum.
TEST_F(SearchFixture, APipelineWithoutTheQuerysVectorsStoresNothing)
{
    SetVectors(*query, {{"hsv", {1, 2}}});
    std::vector<const TVarImage*> images = {&AddImage({{"hsv", {1, 3}}, {"lbp", {1}}}),
                                            &AddImage({{"lbp", {1}}})};
    struct Case {
        Lines names;
        std::vector<double> distances;
        size_t notComparable;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : std::vector<Case>{{{"hsv"}, {1.0, inf}, 1},
                                           {{"hsv", "lbp"}, {inf, inf}, 2},
                                           {{}, {0.0, 0.0}, 0}}) {
        const TSearchPipeline pipeline(DistanceKernels(), c.names, *query);
        TVectorTable table;
        const Outcome run = Collected(2, [&](TDistanceStore store) { return pipeline.Run(images, table, store); });
        const Outcome sum = Collected(2, [&](TDistanceStore store) { return pipeline.Sum(table, store); });
        for (const Outcome* outcome : {&run, &sum}) {
            EXPECT_EQ(outcome->distances, c.distances) << c.names.size() << " names";
            EXPECT_EQ(outcome->notComparable, c.notComparable) << c.names.size() << " names";
        }
    }
    // No image at all.
    const TSearchPipeline pipeline(DistanceKernels(), {"hsv"}, *query);
    TVectorTable table;
    table.comparable = {1, 0};
    EXPECT_EQ(Collected(0, [&](TDistanceStore store) { return pipeline.Run({}, table, store); }).notComparable, 0u);
    EXPECT_TRUE(table.comparable.empty());
}

// The images are looked up at the positions where the first image holds its
// vectors; whenever an image holds them elsewhere, twice, or among others,
// the vector compared is still the first of its name.
TEST_F(SearchFixture, VectorsAreFoundByNameWhereverAnImageHoldsThem)
{
    struct Layout {
        const char* what;
        Lines first;                // the first image's vector names, in order
        std::vector<Lines> others;  // the names of the other images' vectors
    };
    const std::vector<Layout> layouts = {
        {"same order everywhere", {"hsv", "lbp"}, {{"hsv", "lbp"}, {"hsv", "lbp", "edges"}}},
        {"other orders", {"hsv", "lbp"}, {{"lbp", "hsv"}, {"edges", "hsv", "lbp"}, {"lbp"}, {"hsv"}}},
        {"a name twice", {"hsv", "lbp"}, {{"hsv", "hsv", "lbp"}, {"lbp", "lbp", "hsv"}, {"hsv", "lbp", "hsv"}}},
        {"first image with an unselected vector", {"hsv", "gabor", "lbp"},
         {{"hsv", "gabor", "lbp"}, {"hsv", "lbp", "lbp"}, {"hsv", "hsv", "lbp"}}},
        {"first image with a name twice", {"hsv", "lbp", "hsv"},
         {{"hsv", "lbp", "hsv"}, {"lbp", "hsv", "hsv"}, {"hsv", "lbp"}}},
        {"fewer vectors than the first image", {"lbp", "hsv"}, {{"lbp"}, {}, {"lbp", "hsv"}}},
    };
    for (const Layout& layout : layouts) {
        ValueMaker maker(7);
        SetVectors(*query, {{"hsv", maker.Values(9)}, {"lbp", maker.Values(6)}});
        ClearDatabase();
        auto make = [&maker](const Lines& names) {
            Vectors vectors;
            for (const std::string& name : names)
                vectors.push_back({name, maker.Values(name == "hsv" ? 9 : 6)});
            return vectors;
        };
        AddImage(make(layout.first));
        // Enough images that the layouts fall inside full groups and the
        // look-ahead, each layout many times.
        for (int round = 0; round < 20; ++round)
            for (const Lines& names : layout.others)
                AddImage(make(names));
        ASSERT_TRUE(Search()) << layout.what;
        const Lines names = search.GetFeatureNames().lines;
        const std::vector<double> distances = DistancesByImage();
        for (size_t i = 0; i < db->GetImageCount(); ++i)
            EXPECT_TRUE(SameBits(distances[i], ReferenceDistance(*query, *db->GetImage(i), names)))
                << layout.what << ", image " << i;
    }
}

// A database large enough for the lookups to run on a second thread, with
// images of every layout and defect spread over it, gives the plain sums bit
// for bit and counts the images that cannot be compared, through the
// pipeline with every kernel set and through the command. With many other
// vectors before the compared ones every lookup goes by name and the
// lookups, not the pass, set the pace: the pass waits for them.
TEST_F(SearchFixture, LookupsOnASecondThreadGiveThePlainSums)
{
    ValueMaker maker(11);
    SetVectors(*query, {{"hsv", maker.Values(7)}, {"lbp", maker.Values(4)}});
    const Lines names = {"hsv", "lbp"};
    struct Case {
        size_t size;
        size_t otherVectors; // before the compared ones, in every image
    };
    constexpr size_t kMinimum = TSearchPipeline::kHelperThreadMinimum;
    for (const Case& c : {Case{kMinimum, 0}, Case{kMinimum + 777, 0}, Case{kMinimum + 5, 40}}) {
        ClearDatabase();
        std::vector<const TVarImage*> images;
        Vectors others;
        for (size_t v = 0; v < c.otherVectors; ++v)
            others.push_back({"x" + std::to_string(10 + v), {1.0}});
        for (size_t i = 0; i < c.size; ++i) {
            Vectors vectors = others;
            vectors.push_back({"hsv", maker.Values(7)});
            vectors.push_back({"lbp", maker.Values(4)});
            Vectors::iterator hsv = vectors.end() - 2;
            switch (i == 0 ? 0 : maker.Next() % 12) {
            case 1: hsv->second.pop_back(); break;                     // shorter than the query's
            case 2: vectors.pop_back(); break;                         // lbp missing
            case 3: std::swap(hsv[0], hsv[1]); break;                  // other order
            case 4: vectors.insert(hsv, {"edges", maker.Values(2)}); break;
            case 5: vectors.push_back({"hsv", maker.Values(7)}); break; // hsv twice
            case 6: hsv[1].second.push_back(maker.Value()); break;      // longer
            default: break;
            }
            images.push_back(&AddImage(vectors));
        }
        const std::string what = std::to_string(c.size) + " images, " + std::to_string(c.otherVectors) + " others";
        std::vector<double> expected;
        size_t notComparable = 0;
        for (const TVarImage* image : images) {
            expected.push_back(ReferenceDistance(*query, *image, names));
            notComparable += std::isinf(expected.back());
        }
        ASSERT_GT(notComparable, 0u);
        for (const TDistanceKernels* kernels : AvailableDistanceKernels()) {
            const TSearchPipeline pipeline(*kernels, names, *query);
            TVectorTable table;
            const Outcome outcome =
                Collected(c.size, [&](TDistanceStore store) { return pipeline.Run(images, table, store); });
            EXPECT_EQ(outcome.notComparable, notComparable) << kernels->name << ", " << what;
            size_t wrong = 0;
            for (size_t i = 0; i < c.size; ++i)
                if (!SameBits(outcome.distances[i], expected[i]) && ++wrong <= 5)
                    ADD_FAILURE() << kernels->name << ", " << what << ", image " << i << ": "
                                  << outcome.distances[i] << " vs " << expected[i];
            EXPECT_EQ(wrong, 0u) << kernels->name << ", " << what;
        }
        ASSERT_TRUE(Search());
        const std::vector<double> searched = DistancesByImage();
        size_t wrong = 0;
        for (size_t i = 0; i < c.size; ++i)
            wrong += !SameBits(searched[i], expected[i]);
        EXPECT_EQ(wrong, 0u) << "searchimage, " << what;
        EXPECT_EQ(messages.back(), std::to_string(notComparable) +
                                       " images lack a feature to compare with, or have a shorter "
                                       "vector; they are ranked last");
    }
}

// A store that throws while the second thread looks up ends the pass with
// its exception; the thread is stopped and joined on the way out, and the
// next search runs as ever.
TEST_F(SearchFixture, AThrowingStoreEndsThePassWithTheLookupsJoined)
{
    ValueMaker maker(13);
    SetVectors(*query, {{"hsv", maker.Values(5)}});
    std::vector<const TVarImage*> images;
    for (size_t i = 0; i < 3 * TSearchPipeline::kHelperThreadMinimum; ++i)
        images.push_back(&AddImage({{"hsv", maker.Values(5)}}));
    const TSearchPipeline pipeline(DistanceKernels(), {"hsv"}, *query);
    TVectorTable table;
    for (const size_t failAt : {size_t{0}, size_t{1000}, images.size() - 1}) {
        size_t stored = 0;
        auto store = [&](size_t position, double) {
            if (position == failAt)
                throw std::bad_alloc();
            ++stored;
        };
        EXPECT_THROW(pipeline.Run(images, table, store), std::bad_alloc) << failAt;
        EXPECT_EQ(stored, failAt); // in the images' order, up to the one that threw
    }
    const Outcome outcome = Collected(images.size(), [&](TDistanceStore store) { return pipeline.Run(images, table, store); });
    EXPECT_EQ(outcome.notComparable, 0u);
    for (size_t i = 0; i < images.size(); i += 997)
        EXPECT_TRUE(SameBits(outcome.distances[i], ReferenceDistance(*query, *images[i], {"hsv"}))) << i;
}

} // namespace

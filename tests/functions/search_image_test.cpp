#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "functions/function_search_image.h"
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

} // namespace

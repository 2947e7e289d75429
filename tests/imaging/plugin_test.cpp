/*
 * Checks which files of a directory become features and what a loaded plug-in is given and
 * returns. The listing tests copy fixture libraries into a temporary directory, build a
 * TFeatureList over it and compare the names and the messages on stderr. The TFeaturePlugin tests
 * skip the search: they open one library by path, hand it a picture and read the resulting vector,
 * whose values the fixtures compute by simple rules.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "tests/imaging/imaging_test_util.h"
#include "tests/support/test_util.h"

namespace fs = std::filesystem;

namespace {

// Copies the names as strings, so they can be compared after a temporary list is gone.
std::vector<std::string> Names(const TFeatureList& list)
{
    std::vector<std::string> names;
    for (const TFeature* feature : list.features)
        names.push_back(feature->GetName());
    return names;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Comparing the resulting vectors checks the length and every value at once, exactly and without
// tolerance.
std::vector<double> Values(const TFeatureVector& vector)
{
    return std::vector<double>(vector.GetData(), vector.GetData() + vector.GetLength());
}

TEST(FeatureList, PluginNamingRule)
{
    struct Case {
        const char* name;
        bool plugin;
    };
    // Accepted names begin with exactly "Feature" and have ".so" somewhere behind it, not only at
    // the end: "Features.solid" passes, while ".soFeature" has the parts in the wrong order and
    // "FeatureXso" lacks the dot.
    const Case cases[] = {
        {"FeatureEdges.so", true}, {"Feature.so", true},       {"FeatureX.so.1", true},
        {"FeatureEdges.so.old", true}, {"Features.solid", true}, {"FeatureA.b.so", true},
        {"featureX.so", false},    {"MyFeature.so", false},    {"FeatureX.SO", false},
        {"Feature", false},        {"FeatureX", false},        {"FeatureXso", false},
        {".soFeature", false},     {"Featur.so", false},       {"FEATUREX.so", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFeatureList::IsPluginName(c.name), c.plugin) << c.name;
}

// The test plug-ins copied into a temporary working directory together with
// files that must be ignored or skipped.
class PluginDirectory : public testing::Test {
protected:
    void Copy(const char* library, const std::string& name)
    {
        fs::copy_file(library, dir.Path() / name, fs::copy_options::overwrite_existing);
    }

    TempDir dir;
};

TEST_F(PluginDirectory, ListsBuiltInsThenLoadablePluginsInListingOrder)
{
    // Loadable plug-ins, by file name, and the names they give themselves.
    const std::map<std::string, std::string> plugins = {
        {"FeatureTestMean.so", "mean"}, {"FeatureBoth.so.1", "both"}, {"FeatureNegative.so", "negative"}};
    Copy(BS_PLUGIN_MEAN, "FeatureTestMean.so");
    Copy(BS_PLUGIN_BOTH, "FeatureBoth.so.1");
    Copy(BS_PLUGIN_NEGATIVE, "FeatureNegative.so");
    // Never looked at: the names do not match.
    for (const char* name : {"featureX.so", "MyFeature.so", "FeatureX.SO", "libFeatureY.so"})
        Copy(BS_PLUGIN_MEAN, name);
    // Matching names that are skipped with a message.
    Copy(BS_PLUGIN_MISSING, "FeatureMissing.so");
    // The text file and the folder below both have matching names, so only the attempt to load
    // them can turn them down.
    WriteFile(dir.File("FeatureJunk.so"), "not a library\n");
    fs::create_directory(dir.Path() / "FeatureFolder.so");

    // Built-ins come first. The order of directory_iterator is unspecified, so the test reads the
    // same unchanged directory itself instead of expecting a fixed or sorted order.
    std::vector<std::string> expected = {"hsv", "lbp"};
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        auto found = plugins.find(entry.path().filename().string());
        if (found != plugins.end())
            expected.push_back(found->second);
    }

    // Capturing starts before the list is built, because its constructor loads the libraries and
    // prints the messages.
    testing::internal::CaptureStderr();
    std::vector<std::string> names;
    {
        ScopedWorkingDir workingDir(dir.Path());
        TFeatureList list;
        names = Names(list);
        ASSERT_NE(list.FindFeature("mean"), nullptr);
        EXPECT_NE(dynamic_cast<TFeaturePlugin*>(list.FindFeature("mean")), nullptr);
    }
    const std::vector<std::string> messages = Lines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(names, expected);

    ASSERT_EQ(messages.size(), 3u) << testing::PrintToString(messages);
    // The slash before and the blank after pin the whole file name. Without a match the result is
    // empty, so the find on it gives npos and the check fails.
    auto messageAbout = [&](const std::string& file) {
        for (const std::string& line : messages)
            if (line.find("/" + file + " ") != std::string::npos)
                return line;
        return std::string();
    };
    EXPECT_NE(messageAbout("FeatureMissing.so").find("ProcessColor"), std::string::npos);
    EXPECT_NE(messageAbout("FeatureJunk.so").find("does not load"), std::string::npos);
    EXPECT_NE(messageAbout("FeatureFolder.so").find("does not load"), std::string::npos);
}

TEST_F(PluginDirectory, ExplicitOrMissingDirectories)
{
    Copy(BS_PLUGIN_MEAN, "FeatureTestMean.so");
    EXPECT_EQ(Names(TFeatureList(dir.Path().string())), (std::vector<std::string>{"hsv", "lbp", "mean"}));
    // A directory that does not exist is no failure: the built-ins remain.
    EXPECT_EQ(Names(TFeatureList(dir.File("nothing-here"))), (std::vector<std::string>{"hsv", "lbp"}));
    // Nothing in the test's own working directory matches.
    EXPECT_EQ(Names(TFeatureList()), (std::vector<std::string>{"hsv", "lbp"}));
}

TEST(FeatureList, FindFeatureIsExact)
{
    TFeatureList list("/nonexistent-directory");
    ASSERT_EQ(list.features.size(), 2u);
    EXPECT_EQ(list.FindFeature("hsv"), list.features[0]);
    EXPECT_EQ(list.FindFeature("lbp"), list.features[1]);
    // Different case, a trailing blank and an empty name each give null, not the nearest feature.
    EXPECT_EQ(list.FindFeature("HSV"), nullptr);
    EXPECT_EQ(list.FindFeature("hsv "), nullptr);
    EXPECT_EQ(list.FindFeature(""), nullptr);
}

TEST(FeaturePlugin, PassesThePictureInPlace)
{
    TFeaturePlugin mean(BS_PLUGIN_MEAN);
    ASSERT_TRUE(mean.IsValid()) << mean.GetError();
    EXPECT_EQ(mean.GetName(), "mean");
    EXPECT_TRUE(mean.NeedsGrayscale());
    EXPECT_FALSE(mean.NeedsColor());

    // A grey crop with garbage padding: the plug-in reads through the stride.
    TImageGrayscale grey;
    // Each row has 5 pixels in a stride of 8, leaving three bytes of 0xFF that would distort the
    // mean if rows were read as packed.
    FillRandom(grey, 5, 3, 1, 0xFF);
    double sum = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            sum += GreyAt(grey, x, y);
    TFeatureVector vector;
    mean.ProcessGrayscale(grey, vector);
    EXPECT_EQ(vector.GetName(), "mean");
    // Both sides divide the same whole-number sum by 15, so exact equality holds. The 8 is the
    // stride: a repacked copy would report 5.
    EXPECT_EQ(Values(vector), (std::vector<double>{sum / 15, 5, 3, 8}));

    TImageGrayscale empty;  // no pixels at all
    // The fixture returns a mean of 0 for zero width before it reads any pixel. The vector is
    // reused, so the earlier four values must be overwritten.
    mean.ProcessGrayscale(empty, vector);
    EXPECT_EQ(Values(vector), (std::vector<double>{0, 0, 0, 0}));
}

TEST(FeaturePlugin, FeatureThatNeedsBothGetsEitherPicture)
{
    TFeaturePlugin both(BS_PLUGIN_BOTH);
    ASSERT_TRUE(both.IsValid()) << both.GetError();
    EXPECT_TRUE(both.NeedsColor());  // any value but 0 is true
    EXPECT_TRUE(both.NeedsGrayscale());
    TImageColor color;
    color.Allocate(2, 1, true);
    color.SetPixel(0, 0, 10, 0, 0);
    color.SetPixel(1, 0, 30, 0, 0);
    TFeatureVector vector;
    both.ProcessColor(color, vector);
    EXPECT_EQ(vector.GetName(), "both");
    // The 3 marks the colour function, and 20 is the mean of the first channel, (10 + 30) / 2.
    EXPECT_EQ(Values(vector), (std::vector<double>{3, 20}));
    TImageGrayscale grey;
    color.ToGrayscale(grey);
    both.ProcessGrayscale(grey, vector);
    // The 1 marks the grey function. Red 10 becomes (299 * 10 + 500) / 1000 = 3 and red 30 becomes
    // 9 in whole numbers, so the mean is 6.
    EXPECT_EQ(Values(vector), (std::vector<double>{1, (3.0 + 9.0) / 2}));
}

// A negative length, or one above the bound, gives an empty vector without
// calling the plug-in (both fixtures abort when called); only the one above
// the bound is kept for the caller's message.
TEST(FeaturePlugin, LengthsOutsideTheBoundGiveAnEmptyVectorWithoutCallingThePlugin)
{
    struct Case {
        const char* library;
        const char* name;
        int refused;
    };
    const Case cases[] = {{BS_PLUGIN_NEGATIVE, "negative", 0}, {BS_PLUGIN_HUGE, "huge", 1000000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFeaturePlugin plugin(c.library);
        ASSERT_TRUE(plugin.IsValid()) << plugin.GetError();
        TFeatureVector vector;
        // Starting with three values shows that the call itself empties the vector.
        vector.SetLength(3);
        TImageColor color;
        FillRandom(color, 4, 4, 2);
        plugin.ProcessColor(color, vector);
        EXPECT_EQ(vector.GetName(), c.name);
        EXPECT_EQ(vector.GetLength(), 0u);
        EXPECT_EQ(plugin.TakeRefusedLength(), c.refused);
        // Taking the refused length resets it, so the grey call below has to set it again.
        EXPECT_EQ(plugin.TakeRefusedLength(), 0);
        TImageGrayscale grey;
        color.ToGrayscale(grey);
        vector.SetLength(3);
        plugin.ProcessGrayscale(grey, vector);
        EXPECT_EQ(vector.GetLength(), 0u);
        EXPECT_EQ(plugin.TakeRefusedLength(), c.refused);
    }
}

TEST(FeaturePlugin, UnusableLibrariesAreInvalidAndComputeNothing)
{
    TempDir dir;
    WriteFile(dir.File("FeatureText.so"), "text");
    struct Case {
        std::string path, reason;
    };
    // The first two cannot be loaded at all; the third is a real library without one export, and
    // the error names that function.
    const Case cases[] = {{dir.File("FeatureMissingFile.so"), "does not load"},
                          {dir.File("FeatureText.so"), "does not load"},
                          {BS_PLUGIN_MISSING, "ProcessColor"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TFeaturePlugin plugin(c.path);
        EXPECT_FALSE(plugin.IsValid());
        EXPECT_NE(plugin.GetError().find(c.reason), std::string::npos) << plugin.GetError();
        TFeatureVector vector;
        vector.SetLength(2);
        TImageColor color;
        FillRandom(color, 2, 2, 3);
        // Calling an invalid plug-in is allowed: it empties the vector, so the two old values
        // cannot pass for results.
        plugin.ProcessColor(color, vector);
        EXPECT_EQ(vector.GetLength(), 0u);
    }
}

}  // namespace

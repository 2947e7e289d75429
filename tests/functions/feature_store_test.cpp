#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "functions/feature_store.h"
#include "tests/support/test_util.h"

namespace {

TEST(FeatureStore, NamesTheFileAfterFeatureAndBaseName)
{
    struct Case {
        std::string image;
        std::string base;
    };
    const std::vector<Case> cases = {
        {"/photos/im1.jpg", "im1"},
        {"/photos/a.b.jpg", "a.b"},
        {"/photos/x.jpg.bak", "x.jpg"},
        {"/photos.d/noext", "noext"},
        {"im2.jpg", "im2"},
        {"/photos/.jpg", ""},
        {"c:\\photos\\im3.jpg", "c:\\photos\\im3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FeatureStoreBaseName(c.image), c.base) << c.image;
    EXPECT_EQ(FeatureStoreFile("hsv", "/photos/im1.jpg"), "FeatureStorage/hsv-im1.dat");
    EXPECT_EQ(FeatureStoreFile("lbp", "/other/im1.jpgx"), "FeatureStorage/lbp-im1.dat");
}

TEST(FeatureStore, WritesLittleEndianDoublesWithoutHeader)
{
    TempDir dir;
    const std::string path = dir.File("f.dat");
    const double values[] = {1.0, -2.5};
    ASSERT_TRUE(WriteFeatureFile(path, values, 2));
    EXPECT_EQ(ReadFile(path), std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F"
                                          "\x00\x00\x00\x00\x00\x00\x04\xC0",
                                          16));
    std::vector<double> read;
    ASSERT_TRUE(ReadFeatureFile(path, read));
    EXPECT_EQ(read, (std::vector<double>{1.0, -2.5}));

    ASSERT_TRUE(WriteFeatureFile(path, values, 0));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    ASSERT_TRUE(ReadFeatureFile(path, read));
    EXPECT_TRUE(read.empty());
}

TEST(FeatureStore, ReadsWholeValuesAndRefusesWhatCannotBeRead)
{
    TempDir dir;
    // 20 bytes: two values, four bytes left over.
    WriteFile(dir.File("odd.dat"), std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F"
                                               "\x00\x00\x00\x00\x00\x00\x00\x40"
                                               "\x01\x02\x03\x04",
                                               20));
    std::vector<double> read = {7.0};
    ASSERT_TRUE(ReadFeatureFile(dir.File("odd.dat"), read));
    EXPECT_EQ(read, (std::vector<double>{1.0, 2.0}));

    read = {7.0};
    EXPECT_FALSE(ReadFeatureFile(dir.File("missing.dat"), read));
    std::filesystem::create_directory(dir.File("dir.dat"));
    EXPECT_FALSE(ReadFeatureFile(dir.File("dir.dat"), read));
    EXPECT_EQ(read, (std::vector<double>{7.0}));

    const double one = 1.0;
    EXPECT_FALSE(WriteFeatureFile(dir.File("no/such/dir.dat"), &one, 1));
    EXPECT_FALSE(WriteFeatureFile(dir.File("dir.dat"), &one, 1));
}

} // namespace

/*
 * Checks how an image database is filled from a directory, how it normalises its location,
 * describes itself and is copied. The scan cases write placeholder files into a temporary
 * directory, scan it through a small wrapper and compare the resulting names and the collected
 * messages. The remaining cases set locations or append images by hand, so their paths are plain
 * strings. Entries are picked by name and kind alone, which is why files without picture data
 * still count as images.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/feature_vector.h"
#include "imaging/segment.h"
#include "tests/support/test_util.h"
#include "tests/variables/vector_helpers.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A database whose messages are collected, as in the variable table.
struct ScannedDatabase {
    TVarDatabase database;
    Lines messages;
    ScannedDatabase()
    {
        // The callback captures this, so the wrapper has to stay at the address where it was
        // built; a copy or move could leave messages going to the old object.
        database.SetOnOutput([this](const std::string& text) { messages.push_back(text); });
    }
    void Scan(const std::string& location)
    {
        database.SetLocation(location);
        database.Scan();
    }
    Lines EntryNames() const
    {
        Lines names;
        // Read back from the database rather than taken from the caller, because SetLocation may
        // have appended a slash that must be stripped from the names too.
        const std::string location = database.GetLocation();
        for (const auto& image : database.GetImages()) {
            const std::string file = image->GetFilename();
            // A non-fatal check, since ASSERT_EQ cannot be used in a function that returns a
            // value. A wrong prefix is reported and the loop goes on.
            EXPECT_EQ(file.compare(0, location.size(), location), 0) << file;
            names.push_back(file.substr(location.size()));
        }
        return names;
    }
};

TEST(DatabaseScan, TakesJpgEntriesOfOneLevelSortedByLengthThenBytes)
{
    TempDir dir;
    for (const char* name : {"im10.jpg", "im2.jpg", "im1.jpg", "im100.jpg", "b.jpg", "ab.jpg",
                             "a.jpg", "Z.jpg", "1.jpg", "photo.JPG", "photo.jpg.bak", "x.jpgx",
                             "notes.txt", "jpg", "a.jpeg"})
        WriteFile(dir.File(name), "not a picture");
    // A directory whose own name matches: neither it nor the file inside may appear in the result.
    fs::create_directory(dir.File("old.jpg"));
    WriteFile(dir.File("old.jpg/inner.jpg"), "x");
    fs::create_directory(dir.File("sub"));
    WriteFile(dir.File("sub/deep.jpg"), "x");
    // A link with a matching name that leads to a directory is left out as well.
    fs::create_directory_symlink(dir.File("sub"), dir.File("link.jpg"));

    ScannedDatabase db;
    db.Scan(dir.Path().string());
    // Length decides first, so im2.jpg (7 bytes) precedes im10.jpg (8 bytes). Within one length
    // bytes decide, which puts "1" before "Z" before "a". The lower-case ".jpg" may stand anywhere
    // in the name, so x.jpgx and photo.jpg.bak are taken while photo.JPG and a.jpeg are not.
    EXPECT_EQ(db.EntryNames(), (Lines{"1.jpg", "Z.jpg", "a.jpg", "b.jpg", "ab.jpg", "x.jpgx",
                                      "im1.jpg", "im2.jpg", "im10.jpg", "im100.jpg",
                                      "photo.jpg.bak"}));
    EXPECT_EQ(db.messages, (Lines{"Database contains 11 images"}));
    EXPECT_EQ(db.database.GetLocation(), dir.Path().string() + "/");
}

TEST(DatabaseScan, ComparesBytesAsUnsigned)
{
    TempDir dir;
    // 0xC3 0xA9 (UTF-8 e-acute) is above 'z' as an unsigned byte.
    WriteFile(dir.File("\xC3\xA9.jpg"), "x");
    // All three names are six bytes long, so length ties and the bytes decide. Compared as signed
    // char, 0xC3 would be -61 and its name would come first.
    WriteFile(dir.File("zz.jpg"), "x");
    WriteFile(dir.File("az.jpg"), "x");
    ScannedDatabase db;
    db.Scan(dir.Path().string());
    EXPECT_EQ(db.EntryNames(), (Lines{"az.jpg", "zz.jpg", "\xC3\xA9.jpg"}));
}

TEST(DatabaseScan, RescanReplacesImagesAndEmptyOrMissingLocations)
{
    TempDir dir;
    WriteFile(dir.File("im1.jpg"), "x");
    ScannedDatabase db;
    db.Scan(dir.Path().string());
    // Marks the image in memory only. The second scan finds the same file, so an image kept from
    // the first scan would still show these features and the segment.
    AppendVector(*db.database.GetImage(0)->GetImageSegment()->GetFeatures(), "hsv", {1.0});
    db.database.GetImage(0)->GetSegments()->segments.push_back(new TImageSegmentRect(1, 2, 3, 4));

    db.Scan(dir.Path().string());
    ASSERT_EQ(db.database.GetImageCount(), 1u);
    EXPECT_TRUE(db.database.GetImage(0)->GetImageSegment()->GetFeatures()->items.empty());
    EXPECT_TRUE(db.database.GetImage(0)->GetSegments()->segments.empty());

    // An existing empty directory: count 0 printed, no features part.
    fs::create_directory(dir.File("empty"));
    // Drops the messages of the two earlier scans, so that the comparison sees this scan's output
    // alone.
    db.messages.clear();
    db.Scan(dir.File("empty"));
    EXPECT_EQ(db.database.GetImageCount(), 0u);
    EXPECT_EQ(db.messages, (Lines{"Database contains 0 images"}));
    EXPECT_EQ(db.database.GetDescription(),
              "Location: \"" + dir.File("empty") + "/\", number of images: 0");

    // A location that names nothing: empty and silent.
    db.Scan(dir.Path().string());
    // The scan just above put one image back. Without it, the zero count below would not show that
    // a missing location empties the database.
    db.messages.clear();
    db.Scan(dir.File("missing"));
    EXPECT_EQ(db.database.GetImageCount(), 0u);
    EXPECT_TRUE(db.messages.empty());
}

TEST(DatabaseLocation, AppendsOneSlashUnlessPresent)
{
    struct Case {
        std::string given;
        std::string expected;
    };
    // Only a final forward slash counts as present: a trailing backslash still gets one appended,
    // an empty location becomes "/", and a double slash is left as it is.
    const std::vector<Case> cases = {
        {"/photos", "/photos/"},
        {"/photos/", "/photos/"},
        {"", "/"},
        {"c:\\photos\\", "c:\\photos\\/"},
        {"Photos//", "Photos//"},
    };
    for (const Case& c : cases) {
        TVarDatabase db;
        db.SetLocation(c.given);
        EXPECT_EQ(db.GetLocation(), c.expected) << c.given;
    }
}

TEST(DatabaseDescription, JudgesFeaturesByTheFirstImageAlone)
{
    TVarDatabase db;
    EXPECT_EQ(db.GetType(), "database");
    // The location stays empty until SetLocation is called, whereas SetLocation("") would make it
    // "/".
    EXPECT_EQ(db.GetDescription(), "Location: \"\", number of images: 0");

    db.SetLocation("/photos");
    for (const char* name : {"/photos/a.jpg", "/photos/b.jpg"}) {
        auto image = std::make_unique<TVarImage>();
        image->SetFilename(name);
        db.AppendImage(std::move(image));
    }
    // Only the second image gets features, yet the description still says there are none.
    AppendVector(*db.GetImage(1)->GetImageSegment()->GetFeatures(), "hsv", {1.0});
    EXPECT_EQ(db.GetDescription(), "Location: \"/photos/\", number of images: 2, no features");

    // Added as lbp, then hsv, so the expected text shows the order of insertion and not an
    // alphabetical one.
    AppendVector(*db.GetImage(0)->GetImageSegment()->GetFeatures(), "lbp", {1.0});
    AppendVector(*db.GetImage(0)->GetImageSegment()->GetFeatures(), "hsv", {1.0});
    EXPECT_EQ(db.GetDescription(),
              "Location: \"/photos/\", number of images: 2, features: lbp, hsv");
}

TEST(DatabaseAssign, CopiesDeeplyAndIgnoresSelfAndOtherClasses)
{
    TVarDatabase a;
    a.SetName("a");
    a.SetLocation("/photos");
    // Deliberately out of name order, so that sorting during the copy would be noticed.
    for (const char* name : {"/photos/b.jpg", "/photos/a.jpg"}) {
        auto image = std::make_unique<TVarImage>();
        image->SetFilename(name);
        AppendVector(*image->GetImageSegment()->GetFeatures(), "hsv", {0.25, 0.75});
        auto* segment = new TImageSegmentRect(1, 2, 30, 30);
        segment->SetTag("tree");
        image->GetSegments()->segments.push_back(segment);
        image->GetGroundTruthTags()->lines.push_back("sky");
        a.AppendImage(std::move(image));
    }

    TVarDatabase b;
    b.SetName("b");
    b.SetLocation("/other");
    // Gives the target an image of its own; a count of 2 after the copy, not 3, shows that the old
    // content is replaced.
    b.AppendImage(std::make_unique<TVarImage>());
    b.Assign(&a);
    EXPECT_EQ(b.GetName(), "b");
    EXPECT_EQ(b.GetLocation(), "/photos/");
    ASSERT_EQ(b.GetImageCount(), 2u);
    // The order of the source, not sorted again.
    EXPECT_EQ(b.GetImage(0)->GetFilename(), "/photos/b.jpg");
    EXPECT_EQ(b.GetImage(1)->GetFilename(), "/photos/a.jpg");
    EXPECT_NE(b.GetImage(0), a.GetImage(0));
    EXPECT_EQ(b.GetImage(0)->GetGroundTruthTags()->lines, (Lines{"sky"}));
    ASSERT_EQ(b.GetImage(0)->GetSegments()->segments.size(), 1u);
    // The segment is copied but its tag "tree" is not, unlike the ground truth tags checked above.
    EXPECT_EQ(b.GetImage(0)->GetSegments()->segments[0]->GetTag(), "");

    TFeatureVector* copied = b.GetImage(0)->GetImageSegment()->GetFeatures()->Find("hsv");
    ASSERT_NE(copied, nullptr);
    // Writing through the copy must leave the source at 0.25, which proves that the vectors share
    // no storage.
    copied->GetData()[0] = 9.0;
    EXPECT_EQ(a.GetImage(0)->GetImageSegment()->GetFeatures()->Find("hsv")->GetData()[0], 0.25);

    // Self-assignment and another class change nothing.
    a.Assign(&a);
    EXPECT_EQ(a.GetImageCount(), 2u);
    // The surviving tag shows that self-assignment returns without copying, since a copied segment
    // would have lost it.
    EXPECT_EQ(a.GetImage(0)->GetSegments()->segments[0]->GetTag(), "tree");
    TVarImage image;
    b.Assign(&image);
    b.Assign(nullptr);
    EXPECT_EQ(b.GetImageCount(), 2u);
    EXPECT_EQ(b.GetLocation(), "/photos/");

    // A new object has the same type but takes over neither the name, the location nor the images.
    const std::unique_ptr<TVar> fresh = a.CreateNew();
    EXPECT_EQ(fresh->GetType(), "database");
    EXPECT_EQ(fresh->GetName(), "");
    EXPECT_EQ(fresh->GetDescription(), "Location: \"\", number of images: 0");
}

} // namespace

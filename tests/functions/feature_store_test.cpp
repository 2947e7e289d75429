#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "functions/feature_store.h"
#include "functions/function_load_feature.h"
#include "functions/function_save_feature.h"
#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/segment.h"
#include "interpreter/var.h"
#include "tests/support/test_util.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

namespace fs = std::filesystem;

namespace {

// The bytes of a feature file holding the values.
std::string FileBytes(const std::vector<double>& values)
{
    std::string bytes(values.size() * 8, '\0');
    for (size_t i = 0; i < values.size(); ++i) {
        uint64_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof bits);
        // Takes the lowest byte first by shifting, so the result does not depend on the byte order
        // of the machine. For 1.0, whose bits are 3FF0000000000000 in hex, this gives six zero
        // bytes, then F0 and 3F.
        for (size_t b = 0; b < 8; ++b)
            bytes[i * 8 + b] = static_cast<char>(bits >> (8 * b));
    }
    return bytes;
}

std::vector<std::string> DirectoryNames(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FeatureStore, NamesTheFileAfterFeatureAndBaseName)
{
    struct Case {
        std::string image;
        std::string base;
    };
    // Only the part after the last slash counts, and only its last extension is cut: a.b.jpg gives
    // a.b, and the dot in the directory photos.d is ignored. A backslash is no separator, and a
    // name that is all extension gives an empty base.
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
    // The directory and the extension drop out of the file name, so images of the same base name
    // in different directories share one file per feature.
    EXPECT_EQ(FeatureStoreFile("hsv", "/photos/im1.jpg"), "FeatureStorage/hsv-im1.dat");
    EXPECT_EQ(FeatureStoreFile("lbp", "/other/im1.jpgx"), "FeatureStorage/lbp-im1.dat");
}

TEST(FeatureStore, WritesLittleEndianDoublesWithoutHeader)
{
    TempDir dir;
    const std::string path = dir.File("f.dat");
    const double values[] = {1.0, -2.5};
    ASSERT_TRUE(WriteFeatureFile(path, values, 2));
    // The explicit count of 16 is needed because the literal contains zero bytes, at which a
    // string built from the bare literal would stop.
    EXPECT_EQ(ReadFile(path), std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F"
                                          "\x00\x00\x00\x00\x00\x00\x04\xC0",
                                          16));
    std::vector<double> read;
    ASSERT_EQ(ReadFeatureFile(path, 2, read), TFeatureFileRead::Loaded);
    EXPECT_EQ(read, (std::vector<double>{1.0, -2.5}));

    // A vector without values is valid and makes an empty file. Reading it must also clear the two
    // values still in read from the step before.
    ASSERT_TRUE(WriteFeatureFile(path, values, 0));
    EXPECT_EQ(fs::file_size(path), 0u);
    ASSERT_EQ(ReadFeatureFile(path, 0, read), TFeatureFileRead::Loaded);
    EXPECT_TRUE(read.empty());
    // Replacing leaves nothing else in the directory.
    EXPECT_EQ(DirectoryNames(dir.Path().string()), (std::vector<std::string>{"f.dat"}));

    const double one = 1.0;
    // Both failing targets, a missing parent directory and a name taken by a directory, must
    // return false and leave no temporary behind, which the listing at the end confirms.
    EXPECT_FALSE(WriteFeatureFile(dir.File("no/such/dir.dat"), &one, 1));
    fs::create_directory(dir.File("dir.dat"));
    EXPECT_FALSE(WriteFeatureFile(dir.File("dir.dat"), &one, 1));
    EXPECT_EQ(DirectoryNames(dir.Path().string()), (std::vector<std::string>{"dir.dat", "f.dat"}));
}

// Only a file of exactly the expected length is believed; its size is
// looked at before anything is allocated.
TEST(FeatureStore, ReadsOnlyFilesOfTheFeaturesLength)
{
    TempDir dir;
    std::vector<double> good(256);
    for (size_t i = 0; i < good.size(); ++i)
        good[i] = 1.0 / double(i + 3);
    const std::string goodBytes = FileBytes(good);
    struct Case {
        std::string name;
        std::string bytes;
        size_t expected;
        TFeatureFileRead result;
    };
    const std::vector<Case> cases = {
        {"good.dat", goodBytes, 256, TFeatureFileRead::Loaded},
        {"twenty.dat", goodBytes.substr(0, 20), 256, TFeatureFileRead::WrongSize},
        {"two.dat", goodBytes.substr(0, 16), 256, TFeatureFileRead::WrongSize},
        {"empty.dat", "", 256, TFeatureFileRead::WrongSize},
        {"short.dat", goodBytes.substr(0, 2040), 256, TFeatureFileRead::WrongSize},
        {"long.dat", goodBytes + "12345678", 256, TFeatureFileRead::WrongSize},
        {"tail.dat", goodBytes + "x", 256, TFeatureFileRead::WrongSize},
        {"none.dat", "", 0, TFeatureFileRead::Loaded},
        {"four.dat", goodBytes.substr(0, 32), 4, TFeatureFileRead::Loaded},
        {"notnone.dat", goodBytes.substr(0, 8), 0, TFeatureFileRead::WrongSize},
    };
    for (const Case& c : cases) {
        WriteFile(dir.File(c.name), c.bytes);
        std::vector<double> read;
        uint64_t size = 99;
        EXPECT_EQ(ReadFeatureFile(dir.File(c.name), c.expected, read, &size), c.result) << c.name;
        EXPECT_EQ(size, c.bytes.size()) << c.name;
        if (c.result == TFeatureFileRead::Loaded) {
            EXPECT_EQ(FileBytes(read), c.bytes) << c.name;
        }
    }

    // 200 MB that take no room on the disk: refused without a byte read.
    const std::string huge = dir.File("huge.dat");
    WriteFile(huge, "");
    fs::resize_file(huge, 200u << 20);
    std::vector<double> read;
    uint64_t size = 0;
    EXPECT_EQ(ReadFeatureFile(huge, 256, read, &size), TFeatureFileRead::WrongSize);
    EXPECT_EQ(size, 200u << 20);
    EXPECT_EQ(read.capacity(), 0u);

    EXPECT_EQ(ReadFeatureFile(dir.File("missing.dat"), 256, read), TFeatureFileRead::Missing);
    EXPECT_EQ(ReadFeatureFile(dir.File("good.dat/x.dat"), 256, read), TFeatureFileRead::Missing);
    fs::create_directory(dir.File("dir.dat"));
    EXPECT_EQ(ReadFeatureFile(dir.File("dir.dat"), 256, read), TFeatureFileRead::NotRegular);
    // A FIFO (or a link to one) is refused at once, never waited on.
    ASSERT_EQ(mkfifo(dir.File("fifo.dat").c_str(), 0644), 0);
    EXPECT_EQ(ReadFeatureFile(dir.File("fifo.dat"), 256, read), TFeatureFileRead::NotRegular);
    fs::create_symlink("fifo.dat", dir.File("link.dat"));
    EXPECT_EQ(ReadFeatureFile(dir.File("link.dat"), 256, read), TFeatureFileRead::NotRegular);
    fs::create_symlink("good.dat", dir.File("good-link.dat"));
    EXPECT_EQ(ReadFeatureFile(dir.File("good-link.dat"), 256, read), TFeatureFileRead::Loaded);
}

// A database "db" of `count` images im<i>.jpg, each with an hsv vector of
// 256 values made from the seed.
struct StoreSetup {
    TVarList variables;
    TFeatureList features{"/nonexistent-directory"};
    TVarDatabase* database = nullptr;

    explicit StoreSetup(size_t count)
    {
        variables.SetOnOutput([](const std::string&) {});
        auto made = std::make_unique<TVarDatabase>();
        made->SetName("db");
        for (size_t i = 0; i < count; ++i) {
            auto image = std::make_unique<TVarImage>();
            image->SetFilename("/photos/im" + std::to_string(i) + ".jpg");
            made->AppendImage(std::move(image));
        }
        database = made.get();
        variables.AddVariable(std::move(made));
    }

    void Fill(unsigned seed)
    {
        size_t i = 0;
        for (const auto& image : database->GetImages()) {
            TFeatureVectorList& list = *image->GetImageSegment()->GetFeatures();
            TFeatureVector* vector = list.Find("hsv");
            if (!vector) {
                vector = new TFeatureVector;
                vector->SetName("hsv");
                list.items.push_back(vector);
            }
            vector->SetLength(256);
            // The value encodes seed, image and position: seed 2, image 3, k 5 gives 2 + 773 / 1e6
            // = 2.000773. With 2000 images the fraction stays below 0.512, so values of seed 1 and
            // seed 2 never meet and a mixed file matches neither.
            for (size_t k = 0; k < 256; ++k)
                vector->GetData()[k] = double(seed) + double(i * 256 + k) / 1e6;
            ++i;
        }
    }

    // Must use the same expression as Fill, because the results are compared bit for bit.
    std::vector<double> Expected(unsigned seed, size_t i) const
    {
        std::vector<double> values(256);
        for (size_t k = 0; k < 256; ++k)
            values[k] = double(seed) + double(i * 256 + k) / 1e6;
        return values;
    }
};

// A savefeature killed at any moment leaves every file of the store whole:
// each holds the values of the earlier save or of the interrupted one, never
// a part of either, and whatever the killed run left behind is never taken
// for a feature file.
TEST(FeatureStore, SaveKilledAtAnyMomentLeavesEveryFileWhole)
{
    constexpr size_t kImages = 2000;
    TempDir dir;
    ScopedWorkingDir cwd(dir.Path());
    fs::create_directory(kFeatureStorageDirectory);
    StoreSetup setup(kImages);
    TFunctionSaveFeature save;
    save.SetVarList(&setup.variables);
    save.SetOnOutput([](const std::string&) {});
    setup.Fill(1);
    ASSERT_TRUE(save.Execute({"db", "\"hsv\""}));

    std::vector<std::string> oldBytes, newBytes;
    for (size_t i = 0; i < kImages; ++i) {
        oldBytes.push_back(FileBytes(setup.Expected(1, i)));
        newBytes.push_back(FileBytes(setup.Expected(2, i)));
    }
    for (int round = 0; round < 8; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // The child works on its own copy of the memory, so its calls of Fill leave the parent's
        // vectors at seed 1.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the new values, then the old ones, over and over.
            close(ready[0]);
            unsigned seed = 2;
            setup.Fill(seed);
            // One byte tells the parent that the new values are ready, so the delay is counted
            // from the start of saving and not from the fork.
            const char go = 1;
            if (write(ready[1], &go, 1) != 1)
                _exit(2);
            for (;;) {
                save.Execute({"db", "\"hsv\""});
                // Switches between 2 and 1, so the kill can land in a save going either way.
                seed = 3 - seed;
                setup.Fill(seed);
            }
        }
        // With its own write end closed, the parent's read returns 0 instead of waiting forever if
        // the child dies before writing.
        close(ready[1]);
        char go = 0;
        ASSERT_EQ(read(ready[0], &go, 1), 1);
        close(ready[0]);
        // The delays run from 5 to 82 milliseconds in steps of 11, so the rounds strike at
        // different points of the work.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 11 * round));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        for (size_t i = 0; i < kImages; ++i) {
            const std::string bytes = ReadFile(FeatureStoreFile("hsv", "im" + std::to_string(i)));
            ASSERT_TRUE(bytes == oldBytes[i] || bytes == newBytes[i])
                << "round " << round << ", image " << i << ": " << bytes.size() << " bytes";
        }
        // The store again as it was before the round.
        setup.Fill(1);
        // This save must also succeed with any temporaries of the killed run still lying in the
        // directory.
        ASSERT_TRUE(save.Execute({"db", "\"hsv\""})) << round;
    }
    // Only hidden temporaries of the killed runs may be there besides the
    // feature files, and none of them has a feature file's ending.
    for (const std::string& name : DirectoryNames(kFeatureStorageDirectory)) {
        if (name.compare(0, 4, "hsv-") == 0)
            continue;
        EXPECT_EQ(name.compare(0, 5, ".hsv-"), 0) << name;
        // The marker must follow .dat directly, as in .hsv-im7.dat.tmp- with .dat at 8 and .tmp-
        // at 12. A name with neither part fails too, since npos + 4 wraps round to 3.
        EXPECT_EQ(name.find(".tmp-"), name.find(".dat") + 4) << name;
        EXPECT_NE(name.substr(name.size() - 4), ".dat") << name;
    }
    // And loading the store gives every image exactly the saved values.
    for (const auto& image : setup.database->GetImages())
        image->GetImageSegment()->GetFeatures()->Remove("hsv");
    TFunctionLoadFeature load;
    load.SetVarList(&setup.variables);
    load.SetFeatureList(&setup.features);
    std::vector<std::string> printed;
    load.SetOnOutput([&](const std::string& text) { printed.push_back(text); });
    ASSERT_TRUE(load.Execute({"db", "\"hsv\""}));
    EXPECT_EQ(printed, (std::vector<std::string>{"Loading features..", "Done"}));
    for (size_t i = 0; i < kImages; ++i) {
        const TFeatureVector* vector =
            setup.database->GetImage(i)->GetImageSegment()->GetFeatures()->Find("hsv");
        ASSERT_NE(vector, nullptr) << i;
        EXPECT_EQ(std::vector<double>(vector->GetData(), vector->GetData() + vector->GetLength()),
                  setup.Expected(1, i))
            << i;
    }
}

} // namespace

// The feature store's commands and the files the program replaces, through
// the real controller and window.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "imaging/feature_vector.h"
#include "imaging/segment.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/string_list.h"
#include "interpreter/var.h"
#include "tests/support/controller_fixture.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Gives the raw bytes of consecutive doubles, the content of a feature file: Doubles(3, 1) is 1.0,
// 2.0, 3.0 in 24 bytes.
std::string Doubles(size_t count, double first)
{
    std::string bytes(count * 8, '\0');
    for (size_t i = 0; i < count; ++i) {
        const double value = first + double(i);
        std::memcpy(&bytes[i * 8], &value, 8);  // the tests run on little-endian hosts
    }
    return bytes;
}

class FeatureStoreCommands : public testing::Test {
protected:
    void SetUp() override
    {
        // Two plug-in features: "mean" of 4 values and "negative", whose
        // library answers -5 and so computes none.
        fs::copy_file(BS_PLUGIN_MEAN, app.File("FeatureTestMean.so"));
        fs::copy_file(BS_PLUGIN_NEGATIVE, app.File("FeatureNegative.so"));
        // The plug-ins are copied before the restart so that the newly started program finds them
        // in its working directory.
        app.Restart();
        fs::create_directory(app.File("photos"));
        // The photos are empty files. Loading features needs the images' names, not their pixels,
        // and the names a to e give the positions 0 to 4.
        for (const char* name : {"a", "b", "c", "d", "e"})
            WriteFile(app.File(std::string("photos/") + name + ".jpg"), "");
        app.Run("db = loaddatabase(\"" + app.File("photos") + "/\")");
    }

    // Returns null if the image has no vector of this feature, which the tests take as the sign
    // that its file was not loaded. It needs the "db" that SetUp loads.
    const TFeatureVector* Vector(size_t image, const std::string& feature)
    {
        const auto* db = dynamic_cast<const TVarDatabase*>(app.Controller().GetVariables().FindVariable("db"));
        return db->GetImage(image)->GetImageSegment()->GetFeatures()->Find(feature);
    }

    ControllerFixture app;
};

TEST_F(FeatureStoreCommands, LoadFeatureTakesOnlyFilesOfTheFeaturesLength)
{
    struct Case {
        std::string feature;
        size_t values;
        std::vector<std::string> files;  // the contents for a .. e; "-" for no file
    };
    const std::string missing = "-";
    // Only the size decides. For "hsv" 256 values make 2048 bytes, so a loads, while b with 20, c
    // with 0 and d with 2056 bytes are refused and e has no file. "negative" has length 0, so
    // there an empty file is the right one and a single byte would be too many.
    const std::vector<Case> cases = {
        {"hsv", 256, {Doubles(256, 1), Doubles(2, 1) + "xxxx", "", Doubles(257, 1), missing}},
        {"lbp", 256, {Doubles(255, 1), Doubles(256, 7), Doubles(256, 1) + "x", missing, Doubles(256, 9)}},
        {"mean", 4, {Doubles(4, 3), Doubles(256, 1), Doubles(3, 1), "", Doubles(4, 5)}},
        {"negative", 0, {"", Doubles(1, 1), missing, "1234567", ""}},
    };
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (const Case& c : cases) {
        Lines expected = {"Loading features.."};
        std::vector<bool> loads;
        for (size_t i = 0; i < 5; ++i) {
            const std::string file = "FeatureStorage/" + c.feature + "-" + names[i] + ".dat";
            const std::string& bytes = c.files[i];
            // The entry is added before the missing file is skipped, which keeps loads in step
            // with the five images. A missing file is no error and causes no message.
            loads.push_back(bytes != missing && bytes.size() == c.values * 8);
            if (bytes == missing)
                continue;
            WriteFile(app.File(file), bytes);
            if (!loads.back())
                expected.push_back("Feature file of " + std::to_string(bytes.size()) + " bytes, " +
                                   std::to_string(c.values * 8) + " expected, not loaded: " + file);
        }
        // The first expected line is the heading, the others so far are one per refused file. One
        // refusal makes the command fail as a whole, yet the files of the right length stay
        // loaded, as the loop below checks.
        const size_t refused = expected.size() - 1;
        if (refused > 0) {
            expected.push_back("Feature files not loaded: " + std::to_string(refused));
            expected.push_back("Function failed");
        } else {
            expected.push_back("Done");
        }
        EXPECT_EQ(app.Messages("loadfeature(db, \"" + c.feature + "\")"), expected) << c.feature;
        for (size_t i = 0; i < 5; ++i) {
            const TFeatureVector* vector = Vector(i, c.feature);
            if (!loads[i]) {
                EXPECT_EQ(vector, nullptr) << c.feature << " " << names[i];
                continue;
            }
            ASSERT_NE(vector, nullptr) << c.feature << " " << names[i];
            // Compares bytes and not numbers, so the vector must hold exactly what the file held.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(vector->GetData()), vector->GetLength() * 8),
                      c.files[i])
                << c.feature << " " << names[i];
        }
    }

    // A refused file leaves the vector the image has as it was.
    WriteFile(app.File("FeatureStorage/hsv-a.dat"), Doubles(3, 0));
    EXPECT_EQ(app.Messages("loadfeature(db, \"hsv\")").back(), "Function failed");
    ASSERT_NE(Vector(0, "hsv"), nullptr);
    EXPECT_EQ(Vector(0, "hsv")->GetLength(), 256u);
    // The last value of Doubles(256, 1) from the first load; the refused file had only 24 bytes.
    EXPECT_EQ(Vector(0, "hsv")->GetData()[255], 256.0);
}

// A FIFO in the store is neither read nor written, and never waited on:
// each command names it and fails, and the other images' files are done.
TEST_F(FeatureStoreCommands, FifoInTheStoreIsNamedAndLeftAlone)
{
    app.Run("updatefeature(db, \"mean\")");
    const std::string fifo = "FeatureStorage/mean-c.dat";
    ASSERT_EQ(mkfifo(app.File(fifo).c_str(), 0644), 0);
    EXPECT_EQ(app.Messages("savefeature(db, \"mean\")"),
              (Lines{"Feature file could not be written: " + fifo, "Function failed"}));
    EXPECT_TRUE(fs::is_fifo(app.File(fifo)));
    EXPECT_EQ(ReadFile(app.File("FeatureStorage/mean-d.dat")).size(), 4 * 8u);

    app.Run("db2 = loaddatabase(\"" + app.File("photos") + "/\")");
    EXPECT_EQ(app.Messages("loadfeature(db2, \"mean\")"),
              (Lines{"Loading features..", "Feature file is no regular file, not loaded: " + fifo,
                     "Feature files not loaded: 1", "Function failed"}));
    EXPECT_TRUE(fs::is_fifo(app.File(fifo)));
}

// The history is written at exit over the old file; a disk that is full
// keeps the old history whole, and the failure is told on the error output
// (the window is gone by then).
TEST_F(FeatureStoreCommands, HistoryThatCannotBeWrittenKeepsTheOldFile)
{
    app.Run("first()");
    app.Restart();
    const std::string old = ReadFile(app.File("CommandHistory.txt"));
    ASSERT_NE(old.find("first()\n"), std::string::npos);
    // Twenty-five commands of more than 200 characters come to over 5000 bytes, which takes the
    // new history past the limit of 4096 set below.
    for (int i = 0; i < 25; ++i)
        app.Run("a" + std::string(200, 'x') + std::to_string(i) + " = 1");

    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with the error "File too large", as a full disk would let it fail with its own.
    // This must be in place before the limit is.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    // Lowers only the soft limit; the hard one stays, so the process may raise it again
    // afterwards.
    full.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &full);
    testing::internal::CaptureStderr();
    app.Restart();
    const std::string told = testing::internal::GetCapturedStderr();
    // The limit holds for the whole process, so it is lifted before the checks and before later
    // tests write their files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(ReadFile(app.File("CommandHistory.txt")), old);
    EXPECT_EQ(told, "brimscope: the command history could not be written to \"CommandHistory.txt\" "
                    "(File too large); the file keeps what it held\n");
    // No partly written file may stay behind beside the history.
    for (const auto& entry : fs::directory_iterator(app.Dir().Path()))
        EXPECT_EQ(entry.path().filename().string().find(".CommandHistory"), std::string::npos);
    // The next run starts from that history.
    EXPECT_EQ(app.Controller().GetHistory().lines.size(),
              static_cast<size_t>(std::count(old.begin(), old.end(), '\n')));
}

} // namespace

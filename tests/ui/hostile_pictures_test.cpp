// Hostile picture files through every command that reads a picture, as a
// user meets them: named .jpg in a folder, one by one and in a database.
// Each is done with quickly and the program answers the next command.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/segment.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/dialog_closer.h"
#include "tests/support/test_images.h"
#include "tests/support/test_pictures.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

bool Contains(const Lines& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

long long PeakResidentMegabytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

class HostileFiles : public testing::Test {
protected:
    HostileFiles()
    {
        TImageColor photo;
        FillPhotoLike(photo, 64, 48, 3);
        SaveColorImage(photo, app.File("good.jpg"), 90);
    }

    // The commands that read the picture of image variable i, each one's
    // lines; with the time they took together.
    Lines RunEveryCommand(double& seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        Lines lines;
        for (const char* command : {"updatefeature(i, \"hsv\")", "updatefeature(i, \"lbp\")",
                                    "segmentimage(i, \"grid\")"}) {
            const Lines more = app.Run(command);
            lines.insert(lines.end(), more.begin(), more.end());
        }
        DialogCloser closer([](QWidget*) {});
        const Lines shown = app.Run("displayimage(i)");
        lines.insert(lines.end(), shown.begin(), shown.end());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return lines;
    }

    // The program still answers: a good photo loads and gets its feature.
    void ExpectTheNextCommandAnswers()
    {
        app.Run("g=loadimage(\"good.jpg\")");
        EXPECT_EQ(app.Messages("updatefeature(g, \"hsv\")"), Lines{});
    }

    ControllerFixture app;
};

TEST_F(HostileFiles, EachFileIsRefusedQuicklyByEveryCommand)
{
    for (const TPictureBytes& file : HostilePictures()) {
        SCOPED_TRACE(file.name);
        WriteFile(app.File("hostile.jpg"), file.bytes);
        ASSERT_EQ(app.Messages("i=loadimage(\"hostile.jpg\")"), Lines{});
        double seconds = 0.0;
        const Lines lines = RunEveryCommand(seconds);
        EXPECT_LT(seconds, TimeBound(3.0));
        const bool sound = file.name.rfind("jpeg with", 0) == 0;
        if (file.name.find("at the length limit") == std::string::npos) {
            EXPECT_EQ(Contains(lines, "Image could not be loaded: hostile.jpg") ||
                          Contains(lines, "Function failed"),
                      !sound);
        }
        ExpectTheNextCommandAnswers();
    }
    // The start of a JPEG, then 8 GB of zeros (a sparse file).
    WriteFile(app.File("hostile.jpg"), "\xFF\xD8\xFF");
    fs::resize_file(app.File("hostile.jpg"), 8ULL << 30);
    app.Run("i=loadimage(\"hostile.jpg\")");
    double seconds = 0.0;
    EXPECT_TRUE(Contains(RunEveryCommand(seconds), "Image could not be loaded: hostile.jpg"));
    EXPECT_LT(seconds, TimeBound(3.0));
    fs::remove(app.File("hostile.jpg"));
    ExpectTheNextCommandAnswers();
    // (AddressSanitizer's shadow memory and quarantine count as resident.)
    if (!kAddressSanitizer) {
        EXPECT_LT(PeakResidentMegabytes(), 400);
    }
}

// A FIFO is never waited on: named .jpg in a database, and in place of an
// image variable's file (the variables table's thumbnail reads it after
// every command).
TEST_F(HostileFiles, FifoIsAFileThatDoesNotLoad)
{
    fs::create_directory(app.File("db"));
    fs::copy_file(app.File("good.jpg"), app.File("db/a.jpg"));
    ASSERT_EQ(mkfifo(app.File("db/b.jpg").c_str(), 0600), 0);
    app.Run("d=loaddatabase(\"db\")");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(app.Messages("updatefeature(d, \"hsv\")"),
              (Lines{"Processing.. this could take some time", "Image could not be loaded: db/b.jpg",
                     "Processing done"}));
    const Lines segmented = app.Messages("segmentimage(d, \"grid\")");
    EXPECT_TRUE(Contains(segmented, "Image could not be loaded: db/b.jpg"));

    app.Run("i=loadimage(\"good.jpg\")");
    fs::remove(app.File("good.jpg"));
    ASSERT_EQ(mkfifo(app.File("good.jpg").c_str(), 0600), 0);
    double seconds = 0.0;
    const Lines lines = RunEveryCommand(seconds);
    EXPECT_TRUE(Contains(lines, "Image could not be loaded: good.jpg"));
    EXPECT_EQ(app.Messages("x=loadimage(\"good.jpg\")"), (Lines{"File does not exist", "Function failed"}));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              TimeBound(3.0));
}

// SIFT without the memory it needs stops the command; the next one runs.
TEST_F(HostileFiles, SiftOutOfMemoryStopsTheCommand)
{
    TImageColor photo;
    FillPhotoLike(photo, 400, 300, 5);
    SaveColorImage(photo, app.File("big.jpg"), 90);
    app.Run("i=loadimage(\"big.jpg\")");
    TInterestPointsSift::SetMemoryLimit(100000);
    const Lines stopped = app.Messages("segmentimage(i, \"sift\")");
    TInterestPointsSift::SetMemoryLimit(0);
    EXPECT_TRUE(Contains(stopped, "Out of memory - command stopped"));
    EXPECT_EQ(app.Messages("segmentimage(i, \"sift\")"), Lines{});
    ExpectTheNextCommandAnswers();
}

}  // namespace

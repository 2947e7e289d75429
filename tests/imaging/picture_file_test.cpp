// Picture files: the formats that load and their pixels (JPEG against
// FreeImage's own reader), files that do not load, and hostile files.

#include <FreeImage.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image.h"
#include "tests/support/test_pictures.h"
#include "tests/support/test_util.h"

namespace {

std::vector<unsigned char> Bytes(const TImageColor& image)
{
    const unsigned char* data = image.GetData();
    return data ? std::vector<unsigned char>(data, data + size_t(image.GetStride()) * size_t(image.GetHeight()))
                : std::vector<unsigned char>();
}

// The picture as FreeImage's own reader gives it, through the same 24-bit
// conversion.
bool LoadWithFreeImage(const std::string& path, TImageColor& picture)
{
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    FIBITMAP* bitmap = FreeImage_Load(format, path.c_str(), 0);
    const bool loaded = bitmap && picture.LoadFromBitmap(bitmap);
    FreeImage_Unload(bitmap);
    return loaded;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class PictureFiles : public testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.File(name);
        WriteFile(path, bytes);
        return path;
    }
    TempDir dir;
};

TEST_F(PictureFiles, JpegPixelsAreFreeImagesBitForBit)
{
    struct Case {
        const char* name;
        TJpegOptions options;
    };
    auto with = [](auto change) {
        TJpegOptions options;
        change(options);
        return options;
    };
    const std::string whole = MakeJpeg(TJpegOptions());
    const Case cases[] = {
        {"4:2:0", TJpegOptions()},
        {"4:4:4", with([](TJpegOptions& o) { o.colour = TJpegColour::Ycc444; })},
        {"4:2:2", with([](TJpegOptions& o) { o.colour = TJpegColour::Ycc422; })},
        {"4:4:0", with([](TJpegOptions& o) { o.colour = TJpegColour::Ycc440; })},
        {"progressive 4:2:0", with([](TJpegOptions& o) { o.progressive = true; })},
        {"progressive 4:4:4", with([](TJpegOptions& o) { o.progressive = true; o.colour = TJpegColour::Ycc444; })},
        {"grey", with([](TJpegOptions& o) { o.colour = TJpegColour::Grey; })},
        {"progressive grey", with([](TJpegOptions& o) { o.colour = TJpegColour::Grey; o.progressive = true; })},
        {"rgb", with([](TJpegOptions& o) { o.colour = TJpegColour::Rgb; })},
        {"cmyk", with([](TJpegOptions& o) { o.colour = TJpegColour::Cmyk; })},
        {"cmyk, Adobe (inverted)", with([](TJpegOptions& o) { o.colour = TJpegColour::CmykAdobe; })},
        {"ycck", with([](TJpegOptions& o) { o.colour = TJpegColour::Ycck; })},
        {"restart markers", with([](TJpegOptions& o) { o.restartRows = 1; o.width = 100; o.height = 70; })},
        {"1 x 1", with([](TJpegOptions& o) { o.width = 1; o.height = 1; })},
        {"17 x 9", with([](TJpegOptions& o) { o.width = 17; o.height = 9; })},
        {"333 x 7, 4:2:2", with([](TJpegOptions& o) { o.width = 333; o.height = 7; o.colour = TJpegColour::Ycc422; })},
        {"larger photo", with([](TJpegOptions& o) { o.width = 640; o.height = 480; o.quality = 92; })},
        {"Exif orientation 6 (not applied)", with([](TJpegOptions& o) { o.segments = ExifOrientationSegment(6); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("case.jpg", MakeJpeg(c.options));
        TImageColor expected;
        ASSERT_TRUE(LoadWithFreeImage(path, expected));
        TImageColor picture;
        ASSERT_EQ(picture.Load(path), TLoadResult::Loaded);
        EXPECT_EQ(picture.GetWidth(), c.options.width);
        EXPECT_EQ(picture.GetHeight(), c.options.height);
        EXPECT_EQ(Bytes(picture), Bytes(expected));
    }
    // A file cut short decodes as far as it goes, the rest as FreeImage
    // fills it.
    const std::string path = Write("cut.jpg", whole.substr(0, whole.size() * 2 / 3));
    TImageColor expected;
    ASSERT_TRUE(LoadWithFreeImage(path, expected));
    TImageColor picture;
    ASSERT_EQ(picture.Load(path), TLoadResult::Loaded);
    EXPECT_EQ(Bytes(picture), Bytes(expected));
}

TEST_F(PictureFiles, EveryFormatOnTheListLoadsAsFreeImageReadsIt)
{
    for (const TPictureBytes& sample : ReadablePictures()) {
        SCOPED_TRACE(sample.name);
        ASSERT_FALSE(sample.bytes.empty());
        // Named .jpg, as a database lists them: the content decides.
        const std::string path = Write("sample.jpg", sample.bytes);
        TImageColor expected;
        ASSERT_TRUE(LoadWithFreeImage(path, expected));
        TImageColor picture;
        ASSERT_EQ(picture.Load(path), TLoadResult::Loaded);
        EXPECT_EQ(Bytes(picture), Bytes(expected));
    }
}

TEST_F(PictureFiles, OtherFormatsDoNotLoadEvenWhereFreeImageReadsThem)
{
    FIBITMAP* colour = FreeImage_Allocate(9, 4, 24);
    FIBITMAP* bits = FreeImage_Allocate(9, 4, 1);
    const struct {
        const char* name;
        FREE_IMAGE_FORMAT format;
        FIBITMAP* bitmap;
    } cases[] = {{"x.tga", FIF_TARGA, colour}, {"x.wbmp", FIF_WBMP, bits},
                 {"x.xpm", FIF_XPM, colour},
                 {"x.webp", FIF_WEBP, colour}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(FreeImage_Save(c.format, c.bitmap, path.c_str(), 0));
        FIBITMAP* back = FreeImage_Load(c.format, path.c_str(), 0);
        EXPECT_NE(back, nullptr) << "FreeImage reads it";
        FreeImage_Unload(back);
        TImageColor picture;
        EXPECT_EQ(picture.Load(path), TLoadResult::Unreadable);
    }
    FreeImage_Unload(colour);
    FreeImage_Unload(bits);
}

// Each hostile file is refused (or, where it is a sound picture, loaded)
// within a fraction of a second, named .jpg as a database would list it.
TEST_F(PictureFiles, HostileFilesAreRefusedFromTheirHeaders)
{
    struct Expected {
        TLoadResult result;
        long long width, height;  // of a refusal as too large
    };
    auto expected = [](const std::string& name) -> Expected {
        if (name == "jpeg bomb" || name == "png bomb" || name == "pgm bomb" || name == "bmp bomb" ||
            name == "tiff bomb")
            return {TLoadResult::TooLarge, 60000, 60000};
        if (name == "gif bomb" || name == "gif with a bomb as its second frame")
            return {TLoadResult::TooLarge, 65535, 65535};
        if (name.rfind("jpeg with", 0) == 0)
            return {TLoadResult::Loaded, 37, 21};
        if (name.find("at the length limit") != std::string::npos)
            return {TLoadResult::Loaded, -1, -1};  // or refused by the decoder
        return {TLoadResult::Unreadable, 0, 0};
    };
    const std::vector<TPictureBytes> files = HostilePictures();
    ASSERT_GE(files.size(), 20u);
    for (const TPictureBytes& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = Write("hostile.jpg", file.bytes);
        const Expected want = expected(file.name);
        TImageColor picture;
        long long width = 0, height = 0;
        const auto start = std::chrono::steady_clock::now();
        const TLoadResult result = picture.Load(path, &width, &height);
        EXPECT_LT(SecondsSince(start), TimeBound(1.0));
        if (want.width < 0) {
            EXPECT_NE(result, TLoadResult::TooLarge);
            continue;
        }
        EXPECT_EQ(result, want.result);
        if (want.result == TLoadResult::TooLarge) {
            EXPECT_EQ(width, want.width);
            EXPECT_EQ(height, want.height);
        }
        if (want.result == TLoadResult::Loaded) {
            EXPECT_EQ(picture.GetWidth(), want.width);
            TImageColor plain;
            ASSERT_EQ(plain.Load(Write("plain.jpg", MakeJpeg(TJpegOptions()))), TLoadResult::Loaded);
            EXPECT_EQ(Bytes(picture), Bytes(plain));
        }
    }
}

// The walk to the frame header reads at most TJpegFile's bound (16 MiB):
// a header beyond it does not load, and a file of zeros after the start
// of image is not read to its end.
TEST_F(PictureFiles, JpegHeaderIsLookedForWithinABound)
{
    const std::string jpeg = MakeJpeg(TJpegOptions());
    auto withSegments = [&](int count) {
        std::string segments;
        for (int i = 0; i < count; ++i)
            segments += std::string("\xFF\xE2\xFF\xFF", 4) + std::string(65533, 'x');
        return jpeg.substr(0, 2) + segments + jpeg.substr(2);
    };
    TImageColor plain;
    ASSERT_EQ(plain.Load(Write("plain.jpg", jpeg)), TLoadResult::Loaded);
    TImageColor picture;
    EXPECT_EQ(picture.Load(Write("within.jpg", withSegments(250))), TLoadResult::Loaded);
    EXPECT_EQ(Bytes(picture), Bytes(plain));
    EXPECT_EQ(picture.Load(Write("beyond.jpg", withSegments(260))), TLoadResult::Unreadable);

    // The start of image alone, and with the first byte of a marker.
    for (const char* start : {"\xFF\xD8", "\xFF\xD8\xFF"}) {
        const std::string sparse = Write("sparse.jpg", start);
        ASSERT_EQ(truncate(sparse.c_str(), 8LL << 30), 0);
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(picture.Load(sparse), TLoadResult::Unreadable);
        EXPECT_LT(SecondsSince(begin), TimeBound(1.0));
        std::filesystem::remove(sparse);
    }
}

TEST_F(PictureFiles, ArithmeticCodedJpegDoesNotLoad)
{
    TJpegOptions options;
    options.arithmetic = true;
    TImageColor picture;
    EXPECT_EQ(picture.Load(Write("arith.jpg", MakeJpeg(options))), TLoadResult::Unreadable);
}

// The size check and the decode read the same open file: a file put in
// its place in between is not read.
TEST_F(PictureFiles, DecodeReadsTheFileThatWasSized)
{
    TJpegOptions small;
    small.width = 16;
    small.height = 16;
    TJpegOptions large;
    large.width = 300;
    large.height = 200;
    for (const bool jpeg : {true, false}) {
        SCOPED_TRACE(jpeg ? "jpeg" : "png");
        std::string first = MakeJpeg(small), second = MakeJpeg(large);
        if (!jpeg) {
            first = ReadablePictures()[2].bytes;  // png
            second = MakeJpeg(large);
        }
        const std::string path = Write("swapped.jpg", first);
        TPictureFile file;
        ASSERT_EQ(file.Open(path), TLoadResult::Loaded);
        const long long width = file.GetWidth();
        Write("other.jpg", second);
        std::filesystem::rename(dir.File("other.jpg"), path);
        TImageColor picture;
        ASSERT_EQ(file.Decode(picture), TLoadResult::Loaded);
        EXPECT_EQ(picture.GetWidth(), width);
        EXPECT_NE(picture.GetWidth(), 300);
    }
}

// Only regular files are read; a FIFO is not waited on.
TEST_F(PictureFiles, OnlyRegularFilesAreOpened)
{
    const std::string jpeg = Write("photo.jpg", MakeJpeg(TJpegOptions()));
    const std::string fifo = dir.File("fifo.jpg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.File("link.jpg");
    std::filesystem::create_symlink(jpeg, link);
    std::filesystem::create_directory(dir.File("folder.jpg"));
    struct Case {
        std::string path;
        TLoadResult result;
    };
    const Case cases[] = {{fifo, TLoadResult::Unreadable},
                          {link, TLoadResult::Loaded},
                          {dir.File("folder.jpg"), TLoadResult::Unreadable},
                          {"/dev/zero", TLoadResult::Unreadable},
                          {dir.File("missing.jpg"), TLoadResult::Unreadable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = std::chrono::steady_clock::now();
        TImageColor picture;
        EXPECT_EQ(picture.Load(c.path), c.result);
        EXPECT_LT(SecondsSince(start), TimeBound(1.0));
    }
}

TEST_F(PictureFiles, JpegScaledWhileDecoding)
{
    TJpegOptions options;
    options.width = 101;
    options.height = 60;
    const std::string path = Write("scaled.jpg", MakeJpeg(options));
    for (const int denominator : {1, 2, 4, 8}) {
        SCOPED_TRACE(denominator);
        TPictureFile file;
        ASSERT_EQ(file.Open(path), TLoadResult::Loaded);
        EXPECT_TRUE(file.IsJpeg());
        TImageColor picture;
        ASSERT_EQ(file.DecodeScaled(picture, denominator), TLoadResult::Loaded);
        EXPECT_EQ(picture.GetWidth(), (101 + denominator - 1) / denominator);
        EXPECT_EQ(picture.GetHeight(), (60 + denominator - 1) / denominator);
    }
    TPictureFile png;
    ASSERT_EQ(png.Open(Write("p.png", ReadablePictures()[2].bytes)), TLoadResult::Loaded);
    EXPECT_FALSE(png.IsJpeg());
    TImageColor picture;
    EXPECT_EQ(png.DecodeScaled(picture, 2), TLoadResult::Unreadable);
}

// Many threads load at once, each its own files, with the results of a
// load alone.
TEST_F(PictureFiles, ConcurrentLoadsGiveTheSamePictures)
{
    std::vector<std::string> paths;
    std::vector<std::vector<unsigned char>> alone;
    const std::vector<TPictureBytes> samples = ReadablePictures();
    for (size_t i = 0; i < samples.size(); ++i) {
        paths.push_back(Write("s" + std::to_string(i) + ".jpg", samples[i].bytes));
        TImageColor picture;
        ASSERT_EQ(picture.Load(paths.back()), TLoadResult::Loaded);
        alone.push_back(Bytes(picture));
    }
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round)
                for (size_t i = 0; i < paths.size(); ++i) {
                    const size_t k = (i + size_t(t)) % paths.size();
                    TImageColor picture;
                    if (picture.Load(paths[k]) != TLoadResult::Loaded || Bytes(picture) != alone[k])
                        ++mismatches[size_t(t)];
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "functions/picture_reader.h"
#include "imaging/image.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "ui/display_pictures.h"

namespace {

template <class TImage>
std::vector<unsigned char> Rows(const TImage& image, int bytesPerPixel)
{
    std::vector<unsigned char> bytes;
    for (int y = 0; y < image.GetHeight(); ++y) {
        const unsigned char* row = image.GetData() + size_t(y) * size_t(image.GetStride());
        bytes.insert(bytes.end(), row, row + size_t(image.GetWidth()) * bytesPerPixel);
    }
    return bytes;
}

class PictureReading : public ::testing::Test {
protected:
    PictureReading()
    {
        TImageColor photo;
        for (int i = 0; i < 3; ++i) {
            FillPhotoLike(photo, 40 + 8 * i, 30 + 5 * i, unsigned(20 + i));
            EXPECT_TRUE(SaveColorImage(photo, Photo(i), 90));
        }
        EXPECT_TRUE(SaveJpegClaimingSize(dir.File("bomb.jpg"), 60000, 60000));
        WriteFile(dir.File("text.jpg"), "not a picture\n");
        WriteFile(dir.File("empty.jpg"), "");
    }

    std::string Photo(int i) const { return dir.File("photo" + std::to_string(i) + ".jpg"); }

    // Every picture the reader hands out is the one LoadPicture makes of its
    // file on this thread, with the same problem and the same grey.
    void ExpectAsLoadedHere(const std::vector<std::string>& files, bool grey)
    {
        TPictureReader reader(files, grey);
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            const TPictureReader::TPicture& picture = reader.Take();
            TImageColor color;
            EXPECT_EQ(picture.problem, LoadPicture(file, color));
            ASSERT_EQ(picture.color.GetWidth(), color.GetWidth());
            ASSERT_EQ(picture.color.GetHeight(), color.GetHeight());
            EXPECT_EQ(Rows(picture.color, 3), Rows(color, 3));
            if (grey) {
                TImageGrayscale expected;
                color.ToGrayscale(expected);
                ASSERT_EQ(picture.grey.GetWidth(), expected.GetWidth());
                EXPECT_EQ(Rows(picture.grey, 1), Rows(expected, 1));
            }
        }
    }

    TempDir dir;
};

// Good and bad files in every order, so that each slot is reused after
// pictures of other sizes and after files that did not load.
TEST_F(PictureReading, EveryPictureAndProblemAsLoadedOnTheCallersThread)
{
    const std::vector<std::string> mixed = {
        Photo(0), dir.File("missing.jpg"), dir.File("bomb.jpg"), Photo(1), dir.File("text.jpg"),
        Photo(2), Photo(2), dir.File("empty.jpg"), Photo(0), dir.File("bomb.jpg"), Photo(1),
    };
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "with grey" : "colour only");
        ExpectAsLoadedHere(mixed, grey);
        ExpectAsLoadedHere({Photo(1)}, grey);
        ExpectAsLoadedHere({dir.File("text.jpg")}, grey);
        ExpectAsLoadedHere({}, grey);
    }
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i)
        many.push_back(i % 7 == 3 ? dir.File("text.jpg") : Photo(i % 3));
    ExpectAsLoadedHere(many, true);
}

// A reader left before its last picture (a command stopped half way) stops
// reading ahead and ends without waiting for the rest; one asked for more
// pictures than it has files says so at once.
TEST_F(PictureReading, AReaderLeftHalfWayOrAskedForTooManyEnds)
{
    std::vector<std::string> files(500, Photo(0));
    for (size_t taken : {size_t{0}, size_t{1}, size_t{2}, size_t{7}}) {
        TPictureReader reader(files, true);
        for (size_t i = 0; i < taken; ++i)
            EXPECT_EQ(reader.Take().color.GetWidth(), 40);
    }
    // Taking more pictures than there are files throws instead of waiting.
    for (const std::vector<std::string>& few :
         {std::vector<std::string>{}, {Photo(0)}, {Photo(0), Photo(1)}, {Photo(0), Photo(1), Photo(2)}}) {
        TPictureReader reader(few, false);
        for (size_t i = 0; i < few.size(); ++i)
            reader.Take();
        EXPECT_THROW(reader.Take(), std::out_of_range) << few.size() << " files";
    }
}

}  // namespace

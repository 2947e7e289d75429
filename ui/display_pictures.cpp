#include "ui/display_pictures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/image.h"
#include "interpreter/text.h"
#include "variables/var_database.h"
#include "variables/var_database_index.h"

// The returned image has its own pixels, so the caller may release or reuse the buffer straight
// away.
QImage ToScreenImage(const TImageColor& picture)
{
    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    if (width <= 0 || height <= 0 || !picture.GetData())
        return QImage();
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return image;
    // Copied row by row because the row lengths can differ: QImage pads a scan line to a multiple
    // of four bytes, so 5 pixels take 15 bytes in a line of 16.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), picture.GetData() + size_t(y) * size_t(picture.GetStride()),
                    size_t(width) * 3);
    return image;
}

std::string PictureNotLoadedMessage(const std::string& path)
{
    return "Image could not be loaded: " + path;
}

std::string PictureTooLargeMessage(const std::string& path, long long width, long long height)
{
    return FormatString("Image too large: %s (%lld x %lld pixels, at most %lld)", path.c_str(),
                        width, height, kMaxPicturePixels);
}

std::string LoadPicture(const std::string& path, TImageColor& picture)
{
    return LoadPicture(path, picture, [](long long) {});
}

std::string LoadPicture(const std::string& path, TImageColor& picture,
                        const std::function<void(long long pixels)>& beforeDecode)
{
    // A failed load empties the picture anyway; without the old pixels
    // the decode holds one picture's memory, not two.
    picture.Release();
    TPictureFile file;
    TLoadResult result = file.Open(path);
    if (result == TLoadResult::Loaded) {
        beforeDecode(file.GetWidth() * file.GetHeight());
        result = file.Decode(picture);
    }
    if (result == TLoadResult::Loaded && picture.GetWidth() > 0 && picture.GetHeight() > 0)
        return std::string();
    // A failed load must not leave the previous file's pixels behind.
    picture.Allocate(0, 0, true);
    if (result == TLoadResult::TooLarge)
        return PictureTooLargeMessage(path, file.GetWidth(), file.GetHeight());
    return PictureNotLoadedMessage(path);
}

int ThumbnailHeight(const TImageColor& picture, int width)
{
    if (picture.GetWidth() <= 0)
        return 0;
    // The product is formed in 64 bits: a picture 1 wide and 100000000 high at width 160 gives
    // 16000000000, which is then capped to fit an int. A very wide picture can give 0, as 1000 x 2
    // at 160 does (320 / 1000).
    const int64_t height = int64_t(picture.GetHeight()) * width / picture.GetWidth();
    return int(std::min<int64_t>(height, INT32_MAX));
}

bool ShowQueryImage(const TParameterList& parameters)
{
    return parameters.size() < 2 || parameters[1] != "false";
}

std::string TIndexSource::RankFile(size_t rank) const
{
    // No range check: rank must be below the number of entries FindIndexSource verified.
    return database->GetImage(index->GetEntries()[rank].imageIndex)->GetFilename();
}

bool FindIndexSource(const TVarList* list, const std::string& name, size_t ranks,
                     const std::function<void(const std::string&)>& print, TIndexSource& source)
{
    source = TIndexSource();
    const auto* index =
        dynamic_cast<const TVarDatabaseIndex*>(list ? list->FindVariable(name) : nullptr);
    if (!index) {
        print("Parameter is not of type 'databaseindex'");
        return false;
    }
    if (index->GetEntries().empty()) {
        print("Database index contains no entries");
        return false;
    }
    const std::string databaseName = index->GetDatabaseName();
    // The list cannot be null here, since a null list has already failed the index test above.
    const auto* database = dynamic_cast<const TVarDatabase*>(list->FindVariable(databaseName));
    if (!database) {
        print(FormatString("Database '%s' of the index not found", databaseName.c_str()));
        return false;
    }
    // With 16 ranks and 5 entries, 5 are checked; entries beyond the requested ranks stay
    // unchecked.
    const size_t count = std::min(ranks, index->GetEntries().size());
    for (size_t rank = 0; rank < count; ++rank) {
        if (index->GetEntries()[rank].imageIndex >= database->GetImageCount()) {
            print(FormatString("Database index does not match database '%s'",
                               databaseName.c_str()));
            return false;
        }
    }
    // Set only after every check has passed, so a failed call leaves both pointers null.
    source.index = index;
    source.database = database;
    return true;
}

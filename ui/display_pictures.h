#pragma once
// What the display commands share: pictures from pixel buffers for the
// screen, thumbnails, and finding a search result together with the
// database it ranks.

#include <QImage>
#include <functional>
#include <string>

#include "interpreter/function.h"

class TImageColor;
class TVarDatabase;
class TVarDatabaseIndex;
class TVarList;

// A 24-bit RGB picture of the buffer's size, filled row by row (width x 3
// bytes of every buffer row). An empty buffer gives a null picture.
QImage ToScreenImage(const TImageColor& picture);

// "Image could not be loaded: <path>"
std::string PictureNotLoadedMessage(const std::string& path);

// "Image too large: <path> (<w> x <h> pixels, at most 268435456)"
std::string PictureTooLargeMessage(const std::string& path, long long width, long long height);

// Loads the file into the picture. A file that does not load, or a picture
// of more than kMaxPicturePixels, leaves an empty (0 x 0) picture and gives
// the message that names the file; a picture that loaded gives "".
std::string LoadPicture(const std::string& path, TImageColor& picture);
// The same, calling beforeDecode with the picture's size in pixels (from
// the file's header) once the file is open and sized, before any pixel is
// decoded; a caller budgeting memory may wait there.
std::string LoadPicture(const std::string& path, TImageColor& picture,
                        const std::function<void(long long pixels)>& beforeDecode);

// The height of the picture's thumbnail of that width, keeping the aspect:
// h x width / w, truncated (0 for an empty picture).
int ThumbnailHeight(const TImageColor& picture, int width);

// The optional second parameter of the index displays: the query picture is
// shown unless it is "false".
bool ShowQueryImage(const TParameterList& parameters);

// A search result and the database it was made over.
struct TIndexSource {
    const TVarDatabaseIndex* index = nullptr;
    const TVarDatabase* database = nullptr;
    // The file of the image at that rank (0 is the best match).
    std::string RankFile(size_t rank) const;
};

// Finds the index variable of that name and its database and checks that
// the first `ranks` entries (or all, when fewer) name images of the
// database. Prints why and returns false when the name is no index, the
// index holds no entries, its database is gone, or an entry names a
// position beyond the database's images.
bool FindIndexSource(const TVarList* list, const std::string& name, size_t ranks,
                     const std::function<void(const std::string&)>& print, TIndexSource& source);

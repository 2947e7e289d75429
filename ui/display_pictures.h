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

// Loads the file into `loading` and scales it to the width, keeping the
// aspect (height h x width / w, truncated), into `thumbnail`. A file that
// does not load leaves an empty thumbnail and returns false.
bool LoadThumbnail(const std::string& path, int width, TImageColor& loading,
                   TImageColor& thumbnail);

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

#pragma once
// Helpers shared by the built-in functions of the image work: looking a
// parameter up as an image or a database, the messages several functions
// print alike, loading a picture for a computation, and letting the window
// repaint during a long run.

#include <functional>
#include <string>
#include <vector>

class TFeatureVector;
class TFeatureVectorList;
class TVar;
class TVarDatabase;
class TVarImage;
class TVarList;

inline constexpr const char* kNotImageOrDatabase =
    "First parameter is not of type 'image' or 'database'";
inline constexpr const char* kNotDatabase = "First parameter is not of type 'database'";
inline constexpr const char* kProcessingStarted = "Processing.. this could take some time";
inline constexpr const char* kProcessingDone = "Processing done";

// The variable a parameter names, taken as an image or a database (at most
// one of the two is set; neither when the name names something else or
// nothing).
struct TImageOrDatabase {
    TVarImage* image = nullptr;
    TVarDatabase* database = nullptr;
};
TImageOrDatabase FindImageOrDatabase(const TVarList* list, const std::string& name);
// The database's images, in their order; the image alone, or the
// database's images.
std::vector<TVarImage*> ImagesOf(const TVarDatabase& database);
std::vector<TVarImage*> ImagesOf(const TImageOrDatabase& target);
TVarDatabase* FindDatabase(const TVarList* list, const std::string& name);
// The database a parameter names, when it holds images; otherwise prints
// why ("First parameter is not of type 'database'", "No images in
// database") and returns null.
TVarDatabase* FindDatabaseWithImages(const TVarList* list, const std::string& name,
                                     const std::function<void(const std::string&)>& print);

// A quoted parameter that is a name or a word: without its quotes, lower
// case.
std::string UnquotedWord(const std::string& parameter);

// The first vector of that name in the list; when there is none, a new
// empty vector of that name appended at the end.
TFeatureVector& FindOrAppendVector(TFeatureVectorList& vectors, const std::string& name);

// Lets the window repaint; user input stays queued, so that no other
// command starts meanwhile.
void ProcessWindowEvents();

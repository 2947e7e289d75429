/*
 * Builds a list of image variables from the file names in one directory, without subdirectories.
 * SetLocation comes before Scan, which joins the location and each entry name directly and so
 * needs the closing slash. Scan replaces the list and sorts it, while Assign and AppendImage keep
 * the order they are given.
 */
#include "variables/var_database.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "interpreter/text.h"

namespace fs = std::filesystem;

TVarDatabase::TVarDatabase()
{
    typeName = "database";
}

TVarDatabase::~TVarDatabase() = default;

std::unique_ptr<TVar> TVarDatabase::CreateNew() const
{
    return std::make_unique<TVarDatabase>();
}

void TVarDatabase::Assign(const TVar* other)
{
    const auto* source = dynamic_cast<const TVarDatabase*>(other);
    // Assigning to itself must stop here, since clearing the list below would destroy the images
    // to be copied.
    if (!source || source == this)
        return;
    location = source->location;
    images.clear();
    images.reserve(source->images.size());
    for (const auto& image : source->images) {
        auto copy = std::make_unique<TVarImage>();
        copy->Assign(image.get());
        images.push_back(std::move(copy));
    }
}

std::string TVarDatabase::GetDescription() const
{
    std::string text = "Location: \"" + location;
    text += FormatString("\", number of images: %d", static_cast<int>(images.size()));
    if (!images.empty()) {
        // Only the first image is asked for its features; the others may differ.
        const TFeatureVectorList& first = *images.front()->GetImageSegment()->GetFeatures();
        if (first.items.empty())
            text += ", no features";
        else
            text += ", features: " + JoinFeatureNames(first);
    }
    return text;
}

void TVarDatabase::SetLocation(const std::string& directory)
{
    location = directory;
    // The empty test comes first because back() needs a character; an empty text becomes "/".
    if (location.empty() || location.back() != '/')
        location += '/';
}

bool TVarDatabase::ImageLess(const TVarImage& a, const TVarImage& b)
{
    const std::string& left = a.Filename();
    const std::string& right = b.Filename();
    // Puts "9.jpg" before "10.jpg" in the same directory, which a plain text comparison would not.
    if (left.size() != right.size())
        return left.size() < right.size();
    // char_traits<char> compares as unsigned char.
    return left.compare(right) < 0;
}

void TVarDatabase::Scan()
{
    images.clear();

    std::error_code error;
    const fs::file_status status = fs::status(location, error);
    // Decided by the type before error is looked at, so that a missing directory ends quietly
    // while other failures reach the message below.
    if (status.type() == fs::file_type::not_found)
        return;

    bool readable = !error && fs::is_directory(status);
    if (readable) {
        fs::directory_iterator it(location, error);
        const fs::directory_iterator end;
        while (!error && it != end) {
            // Kept apart from error, so that one entry that cannot be examined does not end the
            // loop; is_directory then gives false and the name decides.
            std::error_code entryError;
            if (!it->is_directory(entryError)) {
                const std::string entryName = it->path().filename().string();
                if (entryName.find(".jpg") != std::string::npos) {
                    auto image = std::make_unique<TVarImage>();
                    image->SetFilename(location + entryName);
                    images.push_back(std::move(image));
                }
            }
            it.increment(error);
        }
        readable = !error;
    }
    // After a failure part way, the images found so far stay in the list and are counted below.
    if (!readable)
        Print(FormatString("Directory cannot be read: %s", location.c_str()));

    // The iterator gives entries in no set order, and positions in the list have to mean
    // something.
    std::sort(images.begin(), images.end(),
              [](const std::unique_ptr<TVarImage>& a, const std::unique_ptr<TVarImage>& b) {
                  return ImageLess(*a, *b);
              });
    Print(FormatString("Database contains %d images", static_cast<int>(images.size())));
}

void TVarDatabase::AppendImage(std::unique_ptr<TVarImage> image)
{
    // Null is dropped, because GetDescription and the sort dereference the elements unchecked.
    if (image)
        images.push_back(std::move(image));
}

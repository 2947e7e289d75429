#pragma once
// The database variable: a directory and the image variables of its ".jpg"
// files, in scan order (shorter file names first, equal lengths byte by
// byte). Search results and ground-truth files refer to images by their
// position in this list.

#include <memory>
#include <string>
#include <vector>

#include "interpreter/var.h"
#include "variables/var_image.h"

class TVarDatabase : public TVar {
public:
    using ImageList = std::vector<std::unique_ptr<TVarImage>>;

    TVarDatabase();
    ~TVarDatabase() override;

    std::unique_ptr<TVar> CreateNew() const override;
    // Location and deep copies of the other database's images, in its order.
    void Assign(const TVar* other) override;
    std::string GetDescription() const override;

    // Callers count and index the list and change the images in it; only the
    // scan (and AppendImage) changes the list itself.
    const ImageList& GetImages() const { return images; }
    size_t GetImageCount() const { return images.size(); }
    TVarImage* GetImage(size_t index) const { return images[index].get(); }

    std::string GetLocation() const { return location; }
    // The directory text with a "/" appended unless it already ends in one.
    void SetLocation(const std::string& directory);

    // Refills the list from the directory: every entry of the location (one
    // level, no subdirectories) whose name contains ".jpg", case-sensitive,
    // sorted by ImageLess. Prints "Database contains %d images" through the
    // variable's own callback; a location that names nothing leaves the
    // database empty and prints nothing.
    void Scan();

    // Appends an image made elsewhere (databases built in code); the list is
    // not sorted again.
    void AppendImage(std::unique_ptr<TVarImage> image);

    // Shorter file names first; equal lengths compare byte by byte as
    // unsigned bytes.
    static bool ImageLess(const TVarImage& a, const TVarImage& b);

private:
    std::string location;
    ImageList images;
};

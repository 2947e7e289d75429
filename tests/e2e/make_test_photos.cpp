// Writes a small photo collection for the end-to-end test: im1.jpg, im2.jpg
// and im10.jpg (photo-like pictures) plus a file that is not a photo.

#include <filesystem>
#include <fstream>
#include <iostream>

#include "imaging/image.h"
#include "tests/support/test_images.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_test_photos DIRECTORY\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const struct {
        const char* name;
        int width, height;
        unsigned seed;
    } photos[] = {{"im1.jpg", 160, 120, 1}, {"im2.jpg", 200, 150, 2}, {"im10.jpg", 120, 90, 3}};
    for (const auto& photo : photos) {
        TImageColor image;
        FillPhotoLike(image, photo.width, photo.height, photo.seed);
        if (!SaveColorImage(image, (dir / photo.name).string())) {
            std::cerr << "cannot write " << photo.name << "\n";
            return 1;
        }
    }
    std::ofstream(dir / "notes.txt") << "not a photo\n";
    return 0;
}

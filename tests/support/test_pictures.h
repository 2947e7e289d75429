#pragma once
// Picture files made in code as bytes: JPEGs written by libjpeg with
// chosen settings, a sample of every format the loader reads, and hostile
// files (small files claiming huge pictures, in every format, and other
// traps) for the loader's tests, the fuzz run and the benchmarks.

#include <string>
#include <vector>

enum class TJpegColour { Ycc444, Ycc422, Ycc420, Ycc440, Grey, Rgb, Cmyk, CmykAdobe, Ycck };

struct TJpegOptions {
    int width = 37;
    int height = 21;
    TJpegColour colour = TJpegColour::Ycc420;
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;  // a restart marker every that many MCU rows
    int quality = 85;
    unsigned seed = 1;    // of the photo-like pixels
    std::string segments; // whole marker segments put right after the start of image
};

// A JPEG written by libjpeg (empty when it fails).
std::string MakeJpeg(const TJpegOptions& options);

// An APP1 Exif segment with IFD0 holding only the orientation tag.
std::string ExifOrientationSegment(int orientation);
// An APP1 Exif segment whose IFD0 claims `entries` entries it does not
// hold.
std::string ExifClaimingEntries(int entries);

struct TPictureBytes {
    std::string name;
    std::string bytes;
};

// One small file of every format that loads, written by FreeImage (and
// libjpeg), named by its format.
std::vector<TPictureBytes> ReadablePictures();

// Files of 512 bytes whose headers claim pictures far above the budget,
// in JPEG, PNG, GIF, XBM, WBMP, SGI, DDS, PSD, PGM, BMP, TGA, TIFF and
// J2K; the same formats on the loaded list claiming 16,384 x 16,384
// pixels (the budget itself) and just within what their length may
// claim; a JPEG with an Exif block claiming 65,535
// entries, one with 200 x 64 KiB of fill bytes, a truncated XBM and a
// GIF whose second frame is the bomb.
std::vector<TPictureBytes> HostilePictures();

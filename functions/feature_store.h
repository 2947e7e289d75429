#pragma once
// The feature store: one file per image and feature in the directory
// "FeatureStorage" of the working directory, holding the values of the
// image's whole-image vector as little-endian IEEE-754 doubles, first value
// first, with nothing else in the file.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kFeatureStorageDirectory = "FeatureStorage";

// The image file's name after its last "/", cut before the last "." of that
// rest: "/photos/a.b.jpg" gives "a.b", "/photos/x.jpg.bak" gives "x.jpg".
std::string FeatureStoreBaseName(const std::string& imageFilename);
// "FeatureStorage/<feature>-<base name>.dat", relative to the working
// directory.
std::string FeatureStoreFile(const std::string& feature, const std::string& imageFilename);
// The same into `path`, whose storage is reused (for loops over images).
void FeatureStoreFile(const std::string& feature, const std::string& imageFilename, std::string& path);

// Replaces the file by the values as a whole (ReplaceFileContents): false
// when it cannot be written, and the file then keeps what it held.
bool WriteFeatureFile(const std::string& path, const double* values, size_t count);

enum class TFeatureFileRead {
    Loaded,      // the values were read
    Missing,     // no such file
    Unreadable,  // it exists but cannot be opened or read
    NotRegular,  // it is no regular file (a directory, a FIFO, a device)
    WrongSize,   // its size is not the expected number of values times 8
};

// Reads the file when it holds exactly `expected` values (expected * 8
// bytes); `values` is then resized to that length and holds them. The size
// is checked before anything is allocated or read; `fileSize` gets the size
// found (when the file could be examined). On anything but Loaded the
// contents of `values` are unspecified.
TFeatureFileRead ReadFeatureFile(const std::string& path, size_t expected,
                                 std::vector<double>& values, uint64_t* fileSize = nullptr);

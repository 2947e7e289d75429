#pragma once
// The feature store: one file per image and feature in the directory
// "FeatureStorage" of the working directory, holding the values of the
// image's whole-image vector as little-endian IEEE-754 doubles, first value
// first, with nothing else in the file.

#include <string>
#include <vector>

inline constexpr const char* kFeatureStorageDirectory = "FeatureStorage";

// The image file's name after its last "/", cut before the last "." of that
// rest: "/photos/a.b.jpg" gives "a.b", "/photos/x.jpg.bak" gives "x.jpg".
std::string FeatureStoreBaseName(const std::string& imageFilename);
// "FeatureStorage/<feature>-<base name>.dat", relative to the working
// directory.
std::string FeatureStoreFile(const std::string& feature, const std::string& imageFilename);

// Replaces the file by the values. False when the file cannot be created or
// fully written.
bool WriteFeatureFile(const std::string& path, const double* values, size_t count);
// Reads every whole value of the file (size / 8, rounded down; trailing
// bytes are ignored). False when the file cannot be opened or read; the
// output is then untouched.
bool ReadFeatureFile(const std::string& path, std::vector<double>& values);

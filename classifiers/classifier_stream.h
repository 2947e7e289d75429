#pragma once
// Field-by-field little-endian stream helpers and the temporary files that
// the classifiers pass their libraries' model files through.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace classifier_stream {

bool WriteInt32(FILE* stream, int32_t value);
bool WriteDouble(FILE* stream, double value);
bool WriteDoubles(FILE* stream, const double* values, size_t count);
bool WriteZeros(FILE* stream, size_t count);

bool ReadInt32(FILE* stream, int32_t& value);
bool ReadDouble(FILE* stream, double& value);
// Reads in chunks, so a count that the stream cannot hold fails at its end
// instead of allocating the whole count first.
bool ReadDoubles(FILE* stream, size_t count, std::vector<double>& values);
bool ReadBytes(FILE* stream, size_t count, std::string& bytes);

// False when the stream can seek and fewer than count x size bytes are left
// from its position; a stream that cannot seek is read until it ends.
bool StreamHolds(FILE* stream, uint64_t count, uint64_t size);

// A block of bytes preceded by its size S (signed 32-bit); a size that is
// negative or larger than the rest of the stream fails.
bool WriteBlob(FILE* stream, const std::string& bytes);
bool ReadBlob(FILE* stream, std::string& bytes);

// "<prefix><rand()>.dat" in the working directory; a name that already
// exists is skipped, so no file of the user's is overwritten ("" when no
// free name was found).
std::string TemporaryFileName(const char* prefix);

// A temporary file name that is removed when it goes out of scope, on
// every path out of the code that used it.
class TTemporaryFile {
public:
    explicit TTemporaryFile(const char* prefix) : path(TemporaryFileName(prefix)) {}
    ~TTemporaryFile();
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    const std::string& Path() const { return path; }

private:
    std::string path;
};

// Lets save write a model file under a temporary name, reads it back into
// bytes and removes it.
bool SaveThroughFile(const char* prefix, const std::function<bool(const std::string&)>& save,
                     std::string& bytes);
// Writes the bytes to a temporary file, lets load read it and removes it.
bool LoadThroughFile(const char* prefix, const std::string& bytes,
                     const std::function<bool(const std::string&)>& load);

} // namespace classifier_stream

#include "functions/feature_store.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interpreter/regular_file.h"
#include "interpreter/replace_file.h"

namespace {

constexpr size_t kValueBytes = 8;
static_assert(sizeof(double) == kValueBytes, "feature files hold 8-byte doubles");

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The file's bytes are the values' bytes.
constexpr bool kLittleEndianHost = true;
#else
constexpr bool kLittleEndianHost = false;
#endif

// Shifting the bit pattern gives the same bytes on every host, lowest first: 1.0 is
// 0x3FF0000000000000, so out[6] is 0xF0, out[7] is 0x3F and the rest are 0.
void EncodeLittleEndian(double value, unsigned char* out)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (size_t i = 0; i < kValueBytes; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

double DecodeLittleEndian(const unsigned char* in)
{
    uint64_t bits = 0;
    // The cast comes before the shift because a byte would otherwise be promoted to int, too
    // narrow for shifts up to 56.
    for (size_t i = 0; i < kValueBytes; ++i)
        bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Reads exactly size bytes; false on an error or an early end of the file.
bool ReadAll(int fd, unsigned char* data, size_t size)
{
    return ReadFully(fd, data, size) == size;
}

// Reads the open file, whose fstat is `info`.
TFeatureFileRead ReadOpenFile(int fd, const struct stat& info, size_t expected, std::vector<double>& values,
                              uint64_t* fileSize)
{
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (fileSize)
        *fileSize = size;
    if (expected > UINT64_MAX / kValueBytes || size != uint64_t(expected) * kValueBytes)
        return TFeatureFileRead::WrongSize;
    values.resize(expected);
    const size_t bytes = expected * kValueBytes;
    if (kLittleEndianHost)
        return ReadAll(fd, reinterpret_cast<unsigned char*>(values.data()), bytes)
                   ? TFeatureFileRead::Loaded
                   : TFeatureFileRead::Unreadable;
    std::vector<unsigned char> raw(bytes);
    if (!ReadAll(fd, raw.data(), bytes))
        return TFeatureFileRead::Unreadable;
    for (size_t i = 0; i < expected; ++i)
        values[i] = DecodeLittleEndian(raw.data() + i * kValueBytes);
    return TFeatureFileRead::Loaded;
}

} // namespace

namespace {

// Where the base name lies in the image's file name: after the last "/",
// up to the last "." of that rest.
void BaseNameSpan(const std::string& imageFilename, size_t& start, size_t& length)
{
    const size_t slash = imageFilename.rfind('/');
    start = slash == std::string::npos ? 0 : slash + 1;
    const size_t point = imageFilename.rfind('.');
    // A point before start belongs to a directory: "a.b/cat" gives "cat", while "a.b/cat.1.jpg"
    // gives "cat.1". A name like ".png" gives an empty base name.
    const size_t end = point == std::string::npos || point < start ? imageFilename.size() : point;
    length = end - start;
}

} // namespace

std::string FeatureStoreBaseName(const std::string& imageFilename)
{
    size_t start = 0, length = 0;
    BaseNameSpan(imageFilename, start, length);
    return imageFilename.substr(start, length);
}

// Overwrites path but can reuse its memory over many calls. path must not be the same string as
// feature or imageFilename, because assign replaces it before they are read.
void FeatureStoreFile(const std::string& feature, const std::string& imageFilename, std::string& path)
{
    size_t start = 0, length = 0;
    BaseNameSpan(imageFilename, start, length);
    path.assign(kFeatureStorageDirectory).append("/").append(feature).append("-");
    path.append(imageFilename, start, length).append(".dat");
}

std::string FeatureStoreFile(const std::string& feature, const std::string& imageFilename)
{
    std::string path;
    FeatureStoreFile(feature, imageFilename, path);
    return path;
}

bool WriteFeatureFile(const std::string& path, const double* values, size_t count)
{
    // Keeps the byte count from wrapping, and sets errno so that this failure can be reported like
    // one of a system call.
    if (count > SIZE_MAX / kValueBytes) {
        errno = EFBIG;
        return false;
    }
    if (kLittleEndianHost)
        return ReplaceFileContents(path, values, count * kValueBytes);
    std::vector<unsigned char> bytes(count * kValueBytes);
    for (size_t i = 0; i < count; ++i)
        EncodeLittleEndian(values[i], bytes.data() + i * kValueBytes);
    return ReplaceFileContents(path, bytes.data(), bytes.size());
}

TFeatureFileRead ReadFeatureFile(const std::string& path, size_t expected,
                                 std::vector<double>& values, uint64_t* fileSize)
{
    struct stat info;
    const TFileDescriptor file(OpenRegularFile(path, O_RDONLY, &info));
    if (!file.IsOpen()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return TFeatureFileRead::Missing;
        return errno == EISDIR || errno == EINVAL ? TFeatureFileRead::NotRegular
                                                  : TFeatureFileRead::Unreadable;
    }
    return ReadOpenFile(file.Get(), info, expected, values, fileSize);
}

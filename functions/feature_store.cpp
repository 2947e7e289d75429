#include "functions/feature_store.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr size_t kValueBytes = 8;
static_assert(sizeof(double) == kValueBytes, "feature files hold 8-byte doubles");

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
    for (size_t i = 0; i < kValueBytes; ++i)
        bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

std::string FeatureStoreBaseName(const std::string& imageFilename)
{
    const size_t slash = imageFilename.rfind('/');
    std::string base = slash == std::string::npos ? imageFilename : imageFilename.substr(slash + 1);
    const size_t point = base.rfind('.');
    if (point != std::string::npos)
        base.erase(point);
    return base;
}

std::string FeatureStoreFile(const std::string& feature, const std::string& imageFilename)
{
    return std::string(kFeatureStorageDirectory) + "/" + feature + "-" +
           FeatureStoreBaseName(imageFilename) + ".dat";
}

bool WriteFeatureFile(const std::string& path, const double* values, size_t count)
{
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    std::vector<unsigned char> bytes(count * kValueBytes);
    for (size_t i = 0; i < count; ++i)
        EncodeLittleEndian(values[i], bytes.data() + i * kValueBytes);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return false;
    return std::fclose(file.release()) == 0;
}

bool ReadFeatureFile(const std::string& path, std::vector<double>& values)
{
    // A directory of that name would open, but has no size to read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return false;
    const size_t count = static_cast<size_t>(size) / kValueBytes;
    std::vector<unsigned char> bytes(count * kValueBytes);
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return false;
    std::vector<double> read(count);
    for (size_t i = 0; i < count; ++i)
        read[i] = DecodeLittleEndian(bytes.data() + i * kValueBytes);
    values.swap(read);
    return true;
}

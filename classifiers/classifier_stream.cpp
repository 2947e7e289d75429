/*
 * Moves numbers and byte blocks between memory and a FILE stream, and bridges libraries that read
 * and write named files. Numbers are split and joined by shifts, so the host's own byte order
 * plays no part. The stream position is the state that links the calls: a reader must ask for the
 * fields in the order they were written, and a failed read may leave the position inside a record.
 * SaveThroughFile and LoadThroughFile swap a string with a short-lived file.
 */
#include "classifiers/classifier_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "interpreter/text.h"

namespace classifier_stream {

namespace {

constexpr size_t kChunk = 4096;

bool WriteRaw(FILE* stream, const unsigned char* bytes, size_t count)
{
    // A count of 0 succeeds without a library call, so the possibly null data() of an empty vector
    // is not passed on.
    return count == 0 || std::fwrite(bytes, 1, count, stream) == count;
}

bool ReadRaw(FILE* stream, unsigned char* bytes, size_t count)
{
    return count == 0 || std::fread(bytes, 1, count, stream) == count;
}

void EncodeDouble(double value, unsigned char* out)
{
    // The bit pattern is copied, not the number converted, so -0.0 keeps its sign. 1.0 has the
    // bits 0x3FF0000000000000 and goes out as six zero bytes, F0, 3F.
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

double DecodeDouble(const unsigned char* in)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

bool WriteInt32(FILE* stream, int32_t value)
{
    // Unsigned, so that the shifts of a negative value are well defined: -2 goes out as FE FF FF
    // FF.
    const auto bits = static_cast<uint32_t>(value);
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    return WriteRaw(stream, bytes, sizeof bytes);
}

bool WriteDouble(FILE* stream, double value)
{
    unsigned char bytes[8];
    EncodeDouble(value, bytes);
    return WriteRaw(stream, bytes, sizeof bytes);
}

bool WriteDoubles(FILE* stream, const double* values, size_t count)
{
    std::vector<unsigned char> bytes(std::min(count, kChunk) * 8);
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(count - done, kChunk);
        for (size_t i = 0; i < n; ++i)
            EncodeDouble(values[done + i], bytes.data() + 8 * i);
        if (!WriteRaw(stream, bytes.data(), 8 * n))
            return false;
        done += n;
    }
    return true;
}

bool WriteZeros(FILE* stream, size_t count)
{
    const std::vector<unsigned char> zeros(count, 0);
    return WriteRaw(stream, zeros.data(), count);
}

bool ReadInt32(FILE* stream, int32_t& value)
{
    unsigned char bytes[4];
    if (!ReadRaw(stream, bytes, sizeof bytes))
        return false;
    uint32_t bits = 0;
    // Widened before the shift: a byte of 0x80 or more moved up by 24 as an int would run into the
    // sign bit.
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    value = static_cast<int32_t>(bits);
    return true;
}

bool ReadDouble(FILE* stream, double& value)
{
    unsigned char bytes[8];
    if (!ReadRaw(stream, bytes, sizeof bytes))
        return false;
    value = DecodeDouble(bytes);
    return true;
}

bool ReadDoubles(FILE* stream, size_t count, std::vector<double>& values)
{
    values.clear();
    unsigned char bytes[8 * 512];
    while (values.size() < count) {
        // 1000 values come in as 512 and 488. If the second read falls short, values keeps the
        // first 512 although the result is false.
        const size_t n = std::min<size_t>(count - values.size(), 512);
        if (!ReadRaw(stream, bytes, 8 * n))
            return false;
        for (size_t i = 0; i < n; ++i)
            values.push_back(DecodeDouble(bytes + 8 * i));
    }
    return true;
}

bool ReadBytes(FILE* stream, size_t count, std::string& bytes)
{
    bytes.clear();
    char chunk[kChunk];
    while (bytes.size() < count) {
        const size_t n = std::min(count - bytes.size(), kChunk);
        if (std::fread(chunk, 1, n, stream) != n)
            return false;
        bytes.append(chunk, n);
    }
    return true;
}

bool StreamHolds(FILE* stream, uint64_t count, uint64_t size)
{
    if (count == 0 || size == 0)
        return true;
    const long position = std::ftell(stream);
    if (position < 0 || std::fseek(stream, 0, SEEK_END) != 0)
        return true;
    const long end = std::ftell(stream);
    if (std::fseek(stream, position, SEEK_SET) != 0)
        return false;
    if (end < position)
        return false;
    // Divided rather than multiplied, as count x size could wrap. With 20 bytes left and a size of
    // 8, 20 / 8 is 2: two records pass, three fail.
    return count <= static_cast<uint64_t>(end - position) / size;
}

bool WriteBlob(FILE* stream, const std::string& bytes)
{
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    return WriteInt32(stream, static_cast<int32_t>(bytes.size())) &&
           WriteRaw(stream, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool ReadBlob(FILE* stream, std::string& bytes)
{
    int32_t size = 0;
    if (!ReadInt32(stream, size) || size < 0 || !StreamHolds(stream, static_cast<uint64_t>(size), 1))
        return false;
    return ReadBytes(stream, static_cast<size_t>(size), bytes);
}

std::string TemporaryFileName(const char* prefix)
{
    std::string name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = FormatString("%s%d.dat", prefix, std::rand());
        // A name whose existence cannot be determined counts as taken, hence the test of error
        // too.
        std::error_code error;
        if (!std::filesystem::exists(name, error) && !error)
            return name;
    }
    return "";
}

TTemporaryFile::~TTemporaryFile()
{
    if (!path.empty())
        std::remove(path.c_str());
}

namespace {

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0 &&
         ReadBytes(file, static_cast<size_t>(size), bytes);
    std::fclose(file);
    return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a failed write; it also flushes,
    // so its own failure can mean lost data.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

} // namespace

bool SaveThroughFile(const char* prefix, const std::function<bool(const std::string&)>& save,
                     std::string& bytes)
{
    const TTemporaryFile file(prefix);
    // The result is worked out before file is destroyed, so the bytes are read back before the
    // removal.
    return !file.Path().empty() && save(file.Path()) && ReadWholeFile(file.Path(), bytes);
}

bool LoadThroughFile(const char* prefix, const std::string& bytes,
                     const std::function<bool(const std::string&)>& load)
{
    const TTemporaryFile file(prefix);
    // WriteWholeFile has closed, and so flushed, the file before load opens it by name.
    return !file.Path().empty() && WriteWholeFile(file.Path(), bytes) && load(file.Path());
}

} // namespace classifier_stream

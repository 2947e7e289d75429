#include "interpreter/string_list.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "interpreter/replace_file.h"

namespace {

constexpr size_t kReadChunk = 64 * 1024;

} // namespace

TLineReader::TLineReader(const std::string& path, uint64_t maxBytes)
    : file(OpenRegularFile(path, O_RDONLY)), bytesLeft(maxBytes)
{
    if (!file.IsOpen())
        openError = errno;
    else
        buffer.resize(kReadChunk);
}

TLineReader::TResult TLineReader::Next(std::string& line, size_t maxLength)
{
    line.clear();
    // One byte more than the bound may be the CR of the line end.
    const size_t limit = maxLength == SIZE_MAX ? SIZE_MAX : maxLength + 1;
    bool tooLong = false;
    for (;;) {
        if (pos == end && !Fill())
            return TResult::End;
        const char* begin = buffer.data() + pos;
        const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', end - pos));
        const size_t count = lf ? static_cast<size_t>(lf - begin) : end - pos;
        if (!tooLong) {
            if (count > limit - line.size()) {
                tooLong = true;
                line.clear();
                line.shrink_to_fit();
            } else {
                line.append(begin, count);
            }
        }
        pos += count;
        if (!lf)
            continue;
        ++pos;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (tooLong || line.size() > maxLength) {
            line.clear();
            return TResult::TooLong;
        }
        return TResult::Line;
    }
}

// False at the end of the text: the end of the file, a NUL byte, the byte
// bound or a read error.
bool TLineReader::Fill()
{
    if (!file.IsOpen() || ended)
        return false;
    pos = 0;
    end = 0;
    const size_t want = bytesLeft < buffer.size() ? static_cast<size_t>(bytesLeft) : buffer.size();
    end = ReadFully(file.Get(), buffer.data(), want);
    if (end < want)
        ended = true;
    bytesLeft -= end;
    if (bytesLeft == 0)
        ended = true;
    if (const void* nul = std::memchr(buffer.data(), '\0', end)) {
        end = static_cast<size_t>(static_cast<const char*>(nul) - buffer.data());
        ended = true;
    }
    return end > 0;
}

void TStringList::LoadFromFile(const std::string& path)
{
    LoadFromFile(path, SIZE_MAX, SIZE_MAX);
}

void TStringList::LoadFromFile(const std::string& path, size_t maxLines, size_t maxLineLength)
{
    lines.clear();
    // Each line with its CR LF.
    uint64_t maxBytes = UINT64_MAX;
    if (maxLines != SIZE_MAX && maxLineLength < UINT64_MAX - 2 &&
        maxLines <= UINT64_MAX / (uint64_t(maxLineLength) + 2))
        maxBytes = uint64_t(maxLines) * (uint64_t(maxLineLength) + 2);
    TLineReader reader(path, maxBytes);
    std::string line;
    while (lines.size() < maxLines) {
        const TLineReader::TResult result = reader.Next(line, maxLineLength);
        if (result == TLineReader::TResult::End)
            break;
        if (result == TLineReader::TResult::Line)
            lines.push_back(std::move(line));
    }
}

bool TStringList::SaveToFile(const std::string& path) const
{
    size_t size = 0;
    for (const std::string& line : lines)
        size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return ReplaceFileContents(path, text);
}

void TStringList::Assign(const TStringList& other)
{
    if (&other == this)
        return;
    lines = other.lines;
}

/*
 * Moves a list of lines between memory and a file. Loading takes the whole file into one string
 * and then cuts it at each LF; saving joins the lines into one string and hands it to
 * ReplaceFileContents in a single call.
 */
#include "interpreter/string_list.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "interpreter/replace_file.h"

void TStringList::LoadFromFile(const std::string& path)
{
    lines.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    std::string text;
    struct stat info;
    // Only a regular file has a size worth reading (a directory opens too).
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t size = info.st_size;
        if (size > 0) {
            std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size) + 1]);
            const size_t got = std::fread(buffer.get(), 1, static_cast<size_t>(size), file);
            // The buffer has one byte more than the file size for this terminator, which also
            // bounds the text when fread returns less.
            buffer[got] = '\0';
            text.assign(buffer.get());  // the text ends at the first NUL byte
        }
    }
    std::fclose(file);

    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string::npos)
            break;
        size_t end = lf;
        // The end > start test keeps the look-back inside this line; with an LF as the first byte,
        // end - 1 would wrap.
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.emplace_back(text, start, end - start);
        start = lf + 1;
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

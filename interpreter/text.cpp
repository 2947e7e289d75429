/*
 * Formats, trims and lower-cases text byte by byte or through vsnprintf, without consulting the
 * locale for letters or blanks.
 */
#include "interpreter/text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // vsnprintf uses up its argument list, so measuring runs on a copy and args stays fresh for
    // the second pass.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string result;
    // A zero length and a negative one, vsnprintf's error result, both give an empty string.
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        result.assign(buffer.data());  // up to the first NUL, as a C string
    }
    va_end(args);
    return result;
}

std::string TrimWhitespace(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsTrimmedSpace(text[begin]))
        ++begin;
    while (end > begin && IsTrimmedSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string ToLowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

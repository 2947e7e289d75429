#pragma once
// An ordered list of text lines that can be read from and written to a line
// file: LF after every line when written; LF or CR LF when read, a last line
// without a line end is not read, and reading stops at the first NUL byte.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/regular_file.h"

class TStringList {
public:
    // Users read and change the lines directly.
    std::vector<std::string> lines;

    // Replaces the lines by those of the file; a file that cannot be opened
    // or is no regular file (OpenRegularFile) leaves the list empty.
    // Reports nothing.
    void LoadFromFile(const std::string& path);
    // The same within bounds: at most maxLines lines; a line longer than
    // maxLineLength bytes (without its line end) is left out; and no more of
    // the file is read than maxLines such lines can fill, so that a huge
    // file costs no more than a full list.
    void LoadFromFile(const std::string& path, size_t maxLines, size_t maxLineLength);
    // Writes the lines, replacing the file as a whole (ReplaceFileContents):
    // when the file cannot be written it keeps what it held, and the result
    // is false with errno telling why. Reports nothing itself.
    bool SaveToFile(const std::string& path) const;
    // Replaces the lines by copies of the other list's lines.
    void Assign(const TStringList& other);
};

// Reads a line file one line at a time, as TStringList reads it, keeping no
// more of a line than the longest one taken.
class TLineReader {
public:
    enum class TResult { Line, TooLong, End };

    // Opens the file (OpenRegularFile); the text ends after maxBytes bytes
    // of the file as it does at a NUL byte.
    explicit TLineReader(const std::string& path, uint64_t maxBytes = UINT64_MAX);
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;

    // False when the file could not be opened; OpenError() then holds the
    // errno of OpenRegularFile.
    bool IsOpen() const { return file.IsOpen(); }
    int OpenError() const { return openError; }
    // True when no regular file of that name could be opened: none is
    // there, or it is a directory, a FIFO, a device. False when one was
    // opened, or is there but may not be read.
    bool NoRegularFile() const { return !IsOpen() && openError != EACCES && openError != EPERM; }

    // The next line into `line`. A line of more than maxLength bytes (its
    // line end not counted) is read past without being kept: TooLong, with
    // `line` empty. End at the end of the text; a read error ends it too.
    TResult Next(std::string& line, size_t maxLength);

private:
    bool Fill();

    TFileDescriptor file;
    int openError = 0;
    uint64_t bytesLeft;
    std::vector<char> buffer;
    size_t pos = 0;
    size_t end = 0;
    bool ended = false;
};

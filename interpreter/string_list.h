#pragma once
// An ordered list of text lines that can be read from and written to a line
// file: LF after every line when written; LF or CR LF when read, a last line
// without a line end is not read, and reading stops at the first NUL byte.

#include <string>
#include <vector>

class TStringList {
public:
    // Users read and change the lines directly.
    std::vector<std::string> lines;

    // Replaces the lines by those of the file; a file that cannot be opened
    // leaves the list empty. Reports nothing.
    void LoadFromFile(const std::string& path);
    // Writes the lines, replacing the file as a whole (ReplaceFileContents):
    // when the file cannot be written it keeps what it held, and the result
    // is false with errno telling why. Reports nothing itself.
    bool SaveToFile(const std::string& path) const;
    // Replaces the lines by copies of the other list's lines.
    void Assign(const TStringList& other);
};

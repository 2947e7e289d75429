#pragma once
// Small text helpers shared by the interpreter and the built-in functions.

#include <string>

// printf-style formatting into a string. The formats used by the system take
// %s (text), %d (counts and positions) and %.08f (measures).
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Removes blanks, tabs, LF, VT, FF and CR (0x20 and 0x09..0x0D) at both ends.
std::string TrimWhitespace(const std::string& text);

// A to Z become a to z; every other byte stays as it is.
std::string ToLowerAscii(std::string text);

// True for the bytes that TrimWhitespace removes.
inline bool IsTrimmedSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

#pragma once
// Helpers shared by the tests: a temporary directory that goes away, a
// scoped change of the working directory, and small file helpers.

#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path; }
    // The path of an entry inside the directory, as text.
    std::string File(const std::string& name) const { return (path / name).string(); }

private:
    std::filesystem::path path;
};

// Makes a directory the working directory for the lifetime of the object.
class ScopedWorkingDir {
public:
    explicit ScopedWorkingDir(const std::filesystem::path& dir);
    ~ScopedWorkingDir();
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

private:
    std::filesystem::path previous;
};

// German conventions (de_DE.UTF-8, a decimal comma) for the whole process
// while the object lives, taken from the environment as the application
// object takes them at start-up. The locale is built with localedef into a
// temporary directory, so the machine needs only the locale sources.
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Why the locale could not be put in force; empty when it is.
    const std::string& Unavailable() const { return reason; }

private:
    TempDir dir;
    std::string previous;
    std::string reason;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// A test's time bound in seconds, stretched in the sanitizer builds, which
// run the same code several times slower (ThreadSanitizer most of all).
double TimeBound(double seconds);

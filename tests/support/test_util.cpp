#include "tests/support/test_util.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brimscope-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the real name only after this call.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

CommaLocale::CommaLocale() : previous(std::setlocale(LC_ALL, nullptr))
{
    const std::string target = dir.File("de_DE.UTF-8");
    const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' > /dev/null 2>&1";
    // localedef exits with 1 after mere warnings; the result tells.
    if (std::system(command.c_str()) == -1 || !std::filesystem::is_directory(target)) {
        reason = "localedef could not build de_DE.UTF-8 (is the package 'locales' installed?)";
        return;
    }
    setenv("LOCPATH", dir.Path().c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // Stays empty when setlocale refuses the locale, so the one comparison below catches that as
    // well as a locale that prints 0.5.
    char text[16] = "";
    if (std::setlocale(LC_ALL, ""))
        std::snprintf(text, sizeof text, "%.1f", 0.5);
    if (std::string(text) != "0,5")
        reason = "the locale built does not write a decimal comma";
}

CommaLocale::~CommaLocale()
{
    std::setlocale(LC_ALL, previous.c_str());
    unsetenv("LC_ALL");
    unsetenv("LOCPATH");
}

ScopedWorkingDir::ScopedWorkingDir(const std::filesystem::path& dir)
    : previous(std::filesystem::current_path())
{
    std::filesystem::current_path(dir);
}

ScopedWorkingDir::~ScopedWorkingDir()
{
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double TimeBound(double seconds)
{
#if defined(__SANITIZE_THREAD__)
    return seconds * 10.0;
#elif defined(__SANITIZE_ADDRESS__)
    return seconds * 3.0;
#else
    return seconds;
#endif
}

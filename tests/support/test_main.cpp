// Test entry point: a real QApplication on the offscreen platform, so that
// widgets and event processing behave as in the program.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

// Sanitizer settings of the test binaries, read by the sanitizers before
// main whatever the environment holds (the test runner passes only part of
// it). They match tests/lsan.supp, which the program under test gets.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1";
}

extern "C" const char* __lsan_default_suppressions()
{
    // The D-Bus connection of Qt's platform plug-in lives until exit; FANN
    // keeps the text of an error met while reading a broken network file.
    return "leak:libdbus-1.so\nleak:fann_error\n";
}

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a private runtime directory; CI machines may have none.
    std::string ownRuntime;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        char runtime[] = "/tmp/brimscope-runtime-XXXXXX";
        if (mkdtemp(runtime)) {
            ownRuntime = runtime;
            setenv("XDG_RUNTIME_DIR", runtime, 1);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (!ownRuntime.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(ownRuntime, ignored);
    }
    return result;
}

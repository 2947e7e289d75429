// Test entry point: a real QApplication on the offscreen platform, so that
// widgets and event processing behave as in the program.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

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

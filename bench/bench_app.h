#pragma once
// The main function of the benchmarks that run commands through the real
// window and controller.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <functional>

// Runs the benchmarks inside a QApplication (on the offscreen platform
// unless one is set), after beforeRun; then the summary, then whatever must
// go before the application does.
inline int RunBenchmarksInApplication(int argc, char** argv, const std::function<void()>& summary,
                                      const std::function<void()>& beforeExit = {},
                                      const std::function<void()>& beforeRun = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (beforeRun)
        beforeRun();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    if (beforeExit)
        beforeExit();
    return 0;
}

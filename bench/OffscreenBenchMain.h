#pragma once

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Runs the benchmarks named on the command line inside a Qt application of type `Application`
// (made first, so that the benchmarks can use Qt's event loop and threads).
template <typename Application = QCoreApplication> int runBenchmarks(int argc, char **argv)
{
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The main of a benchmark that builds widgets: off-screen unless a platform is chosen, so the
// figures are the widgets' own and need no display.
inline int runOffscreenBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QApplication>(argc, argv);
}

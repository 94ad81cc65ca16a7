#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

// The main of a benchmark that builds widgets: off-screen unless a platform is chosen, so the
// figures are the widgets' own and need no display.
inline int runOffscreenBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#pragma once

// The application object. For now it holds the test-environment switch that start-up, the
// store, the windows and the dictation control read.
class TavroApp
{
public:
    // True when the process was started as the host of an automated test run: the environment
    // holds "XCTestConfigurationFilePath", whatever its value. Decided once, on first use.
    static bool isRunningTests();
};

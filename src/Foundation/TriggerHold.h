#pragma once

// A trigger let go and pressed again sooner than this (seconds) is held all along, on every thread
// that reads the trigger: the thread that watches its keys reports neither that release nor that
// press, and the trigger's state machine ignores that press and its own release. A paste made while
// the user holds the trigger lets go of its keys and presses them again at once; a key that bounces
// does the same. A release and press further apart are two presses everywhere: a quick double tap
// stays a double tap.
inline constexpr double kTriggerOneHoldSeconds = 0.03;

#!/usr/bin/env bash
# Has clang say what src/ holds that exit() takes apart before the at-exit handler runs
# (scripts/check-statics.py --compiler) and check the lock rules written on src/'s declarations
# (scripts/check-thread-safety.py: -Wthread-safety as errors), minutes of compiling each, and shows
# that the analysis refuses a planted break of each rule (tests/thread_safety_planted.sh); then
# builds the logic tests and the tests of the audio capture and of the dictation's flow with
# ThreadSanitizer (in build-tsan/) and with AddressSanitizer and UndefinedBehaviorSanitizer (in
# build-asan/), and runs them on the test desktop. With ThreadSanitizer it first runs probes of the
# hand-overs through Qt that the sanitizer is told of (tests/hand_over_probes.sh): a race planted
# where Qt orders nothing must be reported, and none where it orders the hand-over. A sanitizer
# slows a program several times over, more than scripts/test.sh's budget holds: CI runs this on
# its own (.ci/sanitizers).
# A run fails when a test fails or any process under test, the program included, made a report on
# our code; the reports are kept in <build folder>/sanitizer-reports/ (one file a process), those
# on our code printed at the end and kept in <build folder>/sanitizer-reports.txt.
#   scripts/sanitizers.sh [thread|address ...]   (both when none is named)
# TAVRO_BUILD_JOBS sets how many build jobs run at once; extra ctest arguments go in
# TAVRO_CTEST_ARGS (e.g. "-R AudioRing").
set -euo pipefail
cd "$(dirname "$0")/.."
kinds=("$@")
if [ ${#kinds[@]} -eq 0 ]; then kinds=(thread address); fi

# The desktop tests that capture sound and walk a dictation through the real program, from the
# press to the text, at a second press, at quitting and at logout. The longest of the others (the
# starved and held ones) measure the program against time windows that a sanitizer's slowdown
# alone would miss.
desktop_tests=(tst_AudioCaptureManager_desktop tst_SoundServerConnection_desktop tst_PressToRecording_desktop
               tst_ReleaseToText_desktop tst_SecondPressWhileWriting_desktop tst_EndOfRun_desktop
               tst_Quit_desktop tst_Logout_desktop)

scripts/setup-deps.sh
logic_tests=$(find tests -name 'tst_*.cpp' ! -name '*_desktop.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
# The gallery's test draws every screen with the gallery program.
targets="tavro tavro_gallery ${desktop_tests[*]} $logic_tests"

desktop_pattern="^($(IFS='|'; echo "${desktop_tests[*]}"))\$"
source scripts/services.sh
trap tavro_stop_services EXIT
status=0
first=1
for kind in "${kinds[@]}"; do
  case "$kind" in
    thread) folder=build-tsan ;;
    address) folder=build-asan ;;
    *) echo "sanitizers.sh: '$kind' is neither thread nor address" >&2; exit 2 ;;
  esac
  built=$targets
  # The probes of the hand-overs told to ThreadSanitizer (tests/hand_over_probes.sh).
  if [ "$kind" = thread ]; then built="$built tavro_hand_over_probes"; fi
  TAVRO_BUILD_TARGETS="$built" scripts/build.sh "$folder" -DTAVRO_SANITIZE="$kind" -DTAVRO_BUILD_BENCHMARKS=OFF
  if [ $first -eq 1 ]; then
    scripts/check-statics.py --compiler "$folder/compile_commands.json" src || status=1
    scripts/check-thread-safety.py "$folder/compile_commands.json" src || status=1
    tests/thread_safety_planted.sh "$folder/compile_commands.json" || status=1
    first=0
  fi

  reports="$(pwd)/$folder/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  # Every process writes its reports to a file of its own there (report.<pid>), and exits as it
  # would without them: a test fails for what it checks, the reports are judged below.
  common="log_path=$reports/report"
  # Nothing is suppressed: every report is kept, and judged below.
  # A test desktop helper forks a copy of the test that starts threads of its own.
  # Qt from the system is not built with the sanitizer, so its hand-overs between threads are
  # unseen: in this build src/Foundation/ThreadSanitizerHandOvers.cpp tells the sanitizer about
  # those our code makes through Qt (futures, its locks, queued functors, the pool, the
  # environment). What Qt does with memory by itself is as unseen as its locks: the memory the
  # uninstrumented libraries touch through the C library (memcpy, malloc, free in their posted-event
  # lists, the events and results they make and free) is ignored, as their own loads and stores are.
  export TSAN_OPTIONS="$common:exitcode=0:halt_on_error=0:die_after_fork=0:second_deadlock_stack=1:history_size=4:ignore_noninstrumented_modules=1"
  # No leak check at exit: the program leaves some things to the process's end on purpose (threads
  # nobody waits for, objects never taken apart, work abandoned at quitting), and tests end with
  # theirs under way.
  export ASAN_OPTIONS="$common:exitcode=0:detect_leaks=0:detect_stack_use_after_return=1:check_initialization_order=1"
  export UBSAN_OPTIONS="$common:exitcode=0:print_stacktrace=1:halt_on_error=1"
  # The sanitizer is told of the hand-overs Qt makes and of no others: a race planted where Qt
  # orders nothing is reported, and none where it orders the hand-over (each probe's reports kept
  # apart from the run's).
  if [ "$kind" = thread ]; then tests/hand_over_probes.sh "$folder/tavro_hand_over_probes" || status=1; fi

  tavro_start_services 1
  # shellcheck disable=SC2086 # the extra arguments are words
  ctest --test-dir "$folder" --output-on-failure -j "${TAVRO_BUILD_JOBS:-$(nproc)}" -L logic ${TAVRO_CTEST_ARGS:-} || status=1
  # shellcheck disable=SC2086
  ctest --test-dir "$folder" --output-on-failure -R "$desktop_pattern" ${TAVRO_CTEST_ARGS:-} || status=1
  tavro_stop_services
  unset TSAN_OPTIONS ASAN_OPTIONS UBSAN_OPTIONS

  # Only reports on our code fail the run (scripts/sanitizers/own-reports.py says which those are);
  # the rest are kept, listed, in <build folder>/sanitizer-reports-aside.txt.
  if ! scripts/sanitizers/own-reports.py "$reports" "$folder/sanitizer-reports-aside.txt" \
    >"$folder/sanitizer-reports.txt"; then
    echo "sanitizers.sh: $kind sanitizer reports on Tavro's code ($folder/sanitizer-reports.txt):" >&2
    cat "$folder/sanitizer-reports.txt" >&2
    status=1
  fi
done
exit $status

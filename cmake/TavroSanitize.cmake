# A build with a sanitizer (scripts/sanitizers.sh makes one of each in a folder of its own):
#   -DTAVRO_SANITIZE=thread    ThreadSanitizer: data races between the capture, watcher and
#                              interrupting threads, the main thread and the pool.
#   -DTAVRO_SANITIZE=address   AddressSanitizer with UndefinedBehaviorSanitizer: use after free,
#                              overflows, leaks, undefined arithmetic and casts.
# Every target is compiled and linked with it, the tests and the program alike. The libraries the
# system provides (Qt, PulseAudio, GLib) are not instrumented: scripts/sanitizers/own-reports.py
# tells the reports on our code from those it cannot judge. With ThreadSanitizer,
# src/Foundation/ThreadSanitizerHandOvers.cpp tells it about the hand-overs between threads our
# code makes through Qt.
set(TAVRO_SANITIZE "" CACHE STRING "Build with a sanitizer: thread or address (with undefined); empty for none")
set_property(CACHE TAVRO_SANITIZE PROPERTY STRINGS "" thread address)
if(TAVRO_SANITIZE STREQUAL "thread")
  set(tavro_sanitize_flags -fsanitize=thread)
elseif(TAVRO_SANITIZE STREQUAL "address")
  # An undefined operation stops the test at the first report rather than printing and going on.
  set(tavro_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(NOT TAVRO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TAVRO_SANITIZE is '${TAVRO_SANITIZE}': it may be thread, address or empty")
endif()
if(tavro_sanitize_flags)
  # Whole stacks in the reports.
  add_compile_options(${tavro_sanitize_flags} -fno-omit-frame-pointer)
  add_link_options(${tavro_sanitize_flags})
endif()
if(TAVRO_SANITIZE STREQUAL "thread")
  # Probes of the hand-overs between threads told to ThreadSanitizer, which tests/hand_over_probes.sh
  # runs: each must be reported as a race exactly where Qt orders nothing.
  add_executable(tavro_hand_over_probes "${CMAKE_SOURCE_DIR}/tests/hand_over_probes.cpp")
  target_link_libraries(tavro_hand_over_probes PRIVATE tavro_core)
  tavro_warnings(tavro_hand_over_probes)
endif()

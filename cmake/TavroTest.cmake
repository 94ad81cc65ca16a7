# The test desktops that scripts/test.sh starts; desktop tests and benchmarks are spread over
# them in turn, one at a time on each.
set_property(GLOBAL PROPERTY tavro_test_desktops 2)

# Registers a test or benchmark that runs on a test desktop (through scripts/on-desktop.sh).
function(tavro_add_desktop_test name)
  get_property(desktops GLOBAL PROPERTY tavro_test_desktops)
  get_property(next GLOBAL PROPERTY tavro_next_desktop)
  if(NOT next)
    set(next 0)
  endif()
  add_test(NAME ${name} COMMAND "${CMAKE_SOURCE_DIR}/scripts/on-desktop.sh" ${ARGN})
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop-${next} ENVIRONMENT "TAVRO_DESKTOP=${next}")
  math(EXPR next "(${next} + 1) % ${desktops}")
  set_property(GLOBAL PROPERTY tavro_next_desktop ${next})
endfunction()

function(add_tavro_test source)
  get_filename_component(name "${source}" NAME_WE)
  add_executable(${name} "${source}")
  target_link_libraries(${name} PRIVATE tavro_testsupport)
  tavro_warnings(${name})
  tavro_test_code(${name})
  if(name MATCHES "_desktop$")
    tavro_add_desktop_test(${name} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS desktop)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS logic
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

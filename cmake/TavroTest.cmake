# The test desktops that scripts/test.sh starts (it says how many when it configures); desktop
# tests and benchmarks are spread over them in turn, one at a time on each.
if(DEFINED ENV{TAVRO_TEST_DESKTOPS} AND "$ENV{TAVRO_TEST_DESKTOPS}" MATCHES "^[1-9]$")
  set_property(GLOBAL PROPERTY tavro_test_desktops $ENV{TAVRO_TEST_DESKTOPS})
else()
  set_property(GLOBAL PROPERTY tavro_test_desktops 2)
endif()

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
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE tavro_testsupport)
  tavro_warnings(${name})
  tavro_test_code(${name})
  target_precompile_headers(${name} REUSE_FROM tavro_testsupport)
  # AUTOMOC compiles a source of its own for every test, empty since the test includes its .moc:
  # loading the precompiled header would be nearly all of its cost.
  set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp"
                              TARGET_DIRECTORY ${name} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(name MATCHES "_desktop$")
    tavro_add_desktop_test(${name} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS desktop)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS logic
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

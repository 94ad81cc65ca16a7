# The test desktops that scripts/test.sh starts (it says how many when it configures).
if(DEFINED ENV{TAVRO_TEST_DESKTOPS} AND "$ENV{TAVRO_TEST_DESKTOPS}" MATCHES "^[1-9]$")
  set_property(GLOBAL PROPERTY tavro_test_desktops $ENV{TAVRO_TEST_DESKTOPS})
else()
  set_property(GLOBAL PROPERTY tavro_test_desktops 2)
endif()

# The desktop tests and benchmarks that may run beside another such test, each on a desktop of its
# own (set with tavro_desktop_tests_side_by_side before they are registered). Every other one runs
# with no such desktop test beside it: it holds every shared desktop's lock. Those are the tests that starve
# the program of the processor or hold it still, that print how long something took (a figure
# means what it says only when nothing else shares the processor), and that give the program or
# the desktop a time window to act in (a tap, a pause, a bound on an answer) that a second desktop
# at work on the same cores could make it miss. Beside them a logic test may still run.
function(tavro_desktop_tests_side_by_side)
  set_property(GLOBAL APPEND PROPERTY tavro_side_by_side_tests ${ARGN})
endfunction()

# The desktop tests that mostly wait on a program held still (for minutes, by a debugger's stop):
# its threads take no processor while they wait, and what they check is the program's own record
# of the X server's event times, which a busy processor does not move. When there are three
# desktops or more, they keep the last one to themselves, one at a time, and run beside every other
# desktop test except those named with tavro_desktop_tests_alone, which hold that desktop's lock as
# well. With fewer desktops they are like every other test.
function(tavro_desktop_tests_beside_the_rest)
  set_property(GLOBAL APPEND PROPERTY tavro_beside_the_rest_tests ${ARGN})
endfunction()

# The desktop tests that are built with the program, before the tests start, and do not wait for
# the other desktop tests to be built (build_the_desktop_tests): the first held test, and long tests
# of those with no desktop test beside them but a held one, which take the first two desktops while
# that build runs instead of leaving them idle for minutes. The build takes only what the tests
# leave of the processor (tests/CMakeLists.txt), so none of them starves the program: its busy loops
# would leave the build nothing until it ended.
function(tavro_desktop_tests_beside_the_build)
  set_property(GLOBAL APPEND PROPERTY tavro_beside_the_build_tests ${ARGN})
endfunction()

# The desktop tests that must have no held test beside them either: those that print the road's
# figures at rest, and those that keep a core free of every other test (tests/CMakeLists.txt).
function(tavro_desktop_tests_alone)
  set_property(GLOBAL APPEND PROPERTY tavro_alone_tests ${ARGN})
endfunction()

# The program and every desktop test: while the first tests run, a test of its own builds these
# (build_the_desktop_tests, tests/CMakeLists.txt), and the other desktop tests wait for it; the rest
# is built by another (build_the_rest), and every other test waits for that (the fixture tavro_built).
add_custom_target(tavro_desktop_test_programs)
add_dependencies(tavro_desktop_test_programs tavro)

# Registers a test or benchmark that runs on a test desktop (through scripts/on-desktop.sh).
function(tavro_add_desktop_test name)
  get_property(desktops GLOBAL PROPERTY tavro_test_desktops)
  get_property(side_by_side GLOBAL PROPERTY tavro_side_by_side_tests)
  get_property(beside_the_rest GLOBAL PROPERTY tavro_beside_the_rest_tests)
  get_property(alone GLOBAL PROPERTY tavro_alone_tests)
  add_test(NAME ${name} COMMAND "${CMAKE_SOURCE_DIR}/scripts/on-desktop.sh" ${ARGN})
  # With three desktops or more, the last is the held tests' (tavro_desktop_tests_beside_the_rest)
  # and the others are shared as below; with fewer, every desktop is shared.
  math(EXPR shared "${desktops} - 1")
  if(desktops LESS 3)
    set(shared ${desktops})
  endif()
  set(shared_locks)
  math(EXPR last_shared "${shared} - 1")
  foreach(desktop RANGE ${last_shared})
    list(APPEND shared_locks desktop-${desktop})
  endforeach()
  if(desktops GREATER_EQUAL 3 AND name IN_LIST beside_the_rest)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop-${shared} ENVIRONMENT "TAVRO_DESKTOP=${shared}")
  elseif(name IN_LIST side_by_side)
    # Spread over the shared desktops in turn, one at a time on each.
    get_property(next GLOBAL PROPERTY tavro_next_desktop)
    if(NOT next)
      set(next 0)
    endif()
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop-${next} ENVIRONMENT "TAVRO_DESKTOP=${next}")
    math(EXPR next "(${next} + 1) % ${shared}")
    set_property(GLOBAL PROPERTY tavro_next_desktop ${next})
  else()
    set(locks ${shared_locks})
    if(desktops GREATER_EQUAL 3 AND name IN_LIST alone)
      list(APPEND locks desktop-${shared})
    endif()
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}" ENVIRONMENT "TAVRO_DESKTOP=0")
  endif()
  get_property(built_first GLOBAL PROPERTY tavro_built_first)
  if(NOT name IN_LIST built_first)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED tavro_built)
  endif()
endfunction()

function(add_tavro_test source)
  get_filename_component(name "${source}" NAME_WE)
  # A test's Qt classes are all in its one source, which includes "<name>.moc" at its end (the
  # classes it uses from elsewhere are moc'ed with their own targets). moc reads that source alone:
  # AUTOMOC would first preprocess it with every include folder, through all of Qt's headers, and
  # compile a source of its own for every test besides, most of a second a test for the same
  # output (moc takes only what the file itself declares; it skips headers it does not find).
  set(moc_folder "${CMAKE_CURRENT_BINARY_DIR}/${name}_moc")
  add_custom_command(OUTPUT "${moc_folder}/${name}.moc"
                     COMMAND Qt6::moc "${source}" -o "${moc_folder}/${name}.moc"
                     DEPENDS "${source}" Qt6::moc
                     COMMENT "moc ${name}.cpp" VERBATIM)
  add_executable(${name} "${source}" "${moc_folder}/${name}.moc")
  target_include_directories(${name} PRIVATE "${moc_folder}")
  target_link_libraries(${name} PRIVATE tavro_testsupport)
  tavro_warnings(${name})
  tavro_test_code(${name})
  target_precompile_headers(${name} REUSE_FROM tavro_testsupport)
  if(name MATCHES "_desktop$")
    add_dependencies(tavro_desktop_test_programs ${name})
    set_property(GLOBAL APPEND PROPERTY tavro_built_first ${name})
    tavro_add_desktop_test(${name} $<TARGET_FILE:${name}>)
    # Ahead of the logic tests (cost 0) until ctest has times of its own: a desktop is never idle
    # while a logic test takes a core a desktop test could have had.
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS desktop COST 10)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS logic
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# scripts/test.sh runs one test more than the cores (for the third desktop's held tests, which take
# no processor) and says how many logic tests may run at once (TAVRO_LOGIC_TEST_SLOTS): one core
# fewer than the machine has, so that the desktop tests never have more logic tests beside them
# than before that one more. Each logic test of the folder this is called in takes one of that many
# locks, in turn across the folders.
function(tavro_share_logic_test_slots)
  if(NOT DEFINED ENV{TAVRO_LOGIC_TEST_SLOTS} OR NOT "$ENV{TAVRO_LOGIC_TEST_SLOTS}" MATCHES "^[1-9][0-9]*$")
    return()
  endif()
  get_property(next GLOBAL PROPERTY tavro_next_logic_slot)
  if(NOT next)
    set(next 0)
  endif()
  get_directory_property(folder_tests TESTS)
  foreach(test IN LISTS folder_tests)
    get_test_property(${test} LABELS labels)
    if("logic" IN_LIST labels)
      set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK logic-slot-${next})
      math(EXPR next "(${next} + 1) % $ENV{TAVRO_LOGIC_TEST_SLOTS}")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY tavro_next_logic_slot ${next})
endfunction()

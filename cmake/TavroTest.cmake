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
    tavro_add_desktop_test(${name} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS desktop)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS logic
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

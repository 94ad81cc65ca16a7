# What keeps the build short on a machine with few cores.

# Linking the test programs, each against the static libraries with their debug information,
# takes the default linker many seconds a program; mold takes a fraction of that.
find_program(TAVRO_MOLD mold)
if(TAVRO_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# The tests' own code (the test files, their support library and the gallery) is compiled with
# the optimisation meant for debugging and line tables only: it is compiled once per test program,
# mostly Qt and QTest headers, and the code under test keeps the build type's flags. -Og compiles
# a test a sixth faster than -O1 (-O0, expanding every inline template, is slower than both).
# Backtraces still name files and lines.
function(tavro_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og -g1>)
endfunction()

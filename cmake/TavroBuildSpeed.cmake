# What keeps the build short on a machine with few cores.

# Linking the test programs, each against the static libraries with their debug information,
# takes the default linker many seconds a program; mold takes a fraction of that.
find_program(TAVRO_MOLD mold)
if(TAVRO_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Each object's debug information stays in a file beside it (.dwo), and a program holds only
# what points there: otherwise every program that links the libraries copies all of theirs, which
# made each of the two hundred test programs 160 MB (the build folder 15 GB) and had the linker
# read and write it for each. Debuggers and addr2line find the .dwo files in the build folder.
# (With no -g, as in Release, the option adds nothing.)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gsplit-dwarf TAVRO_SPLIT_DWARF)
if(TAVRO_SPLIT_DWARF)
  add_compile_options(-gsplit-dwarf)
  # The compiler then adds tables of names for a debugger's index; mold makes the index from them
  # in place of the tables, a third of a program's size.
  if(TAVRO_MOLD)
    add_link_options(-Wl,--gdb-index)
  endif()
endif()

# RelWithDebInfo keeps line tables only: backtraces and sanitizer reports still name files and
# lines, while the full debug information (every variable's place, for a debugger) took the
# optimised libraries a third of their compile time. A Debug build has all of it.
foreach(lang C CXX)
  string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
endforeach()

# GCC collects its garbage each time its heap grows by a part of itself; a compile here takes at
# most about 800 MB, so it is let grow to that without collecting (a tenth of a test's compile).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-expand=400 --param=ggc-min-heapsize=1048576)
endif()

# The tests' own code (the test files, their support library and the gallery) is compiled with
# the optimisation meant for debugging and line tables only: it is compiled once per test program,
# mostly Qt and QTest headers, and the code under test keeps the build type's flags. -Og compiles
# a test a sixth faster than -O1 (-O0, expanding every inline template, is slower than both).
# Backtraces still name files and lines.
function(tavro_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og -g1>)
endfunction()

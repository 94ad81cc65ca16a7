# What keeps the build short on a machine with few cores.

# Linking the test programs, each against the static libraries with their debug information,
# takes the default linker many seconds a program; mold takes a fraction of that.
find_program(TAVRO_MOLD mold)
if(TAVRO_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

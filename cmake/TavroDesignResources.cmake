# The design system's files inside the program: the brand typeface with its licence
# (resources/fonts), the application icon (resources/icons), the characters' pictures
# (resources/art, drawn by scripts/generate-art.py), and the Material Icons font that
# draws the symbols, taken from the system at build time with its notice.
set(TAVRO_MATERIAL_ICONS_DIR "/usr/share/fonts/truetype/material-design-icons-iconfont"
    CACHE PATH "Folder holding MaterialIcons-Regular.ttf (Debian fonts-material-design-icons-iconfont)")
set(TAVRO_MATERIAL_ICONS_NOTICE "/usr/share/doc/fonts-material-design-icons-iconfont/copyright"
    CACHE FILEPATH "The Material Icons font's copyright notice")

function(tavro_add_design_resources target)
  file(GLOB design_files CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/resources/fonts/*" "${CMAKE_SOURCE_DIR}/resources/icons/*"
       "${CMAKE_SOURCE_DIR}/resources/art/*")
  qt_add_resources(${target} "${target}_design" PREFIX "/" BASE "${CMAKE_SOURCE_DIR}/resources"
                   FILES ${design_files})

  set(font "${TAVRO_MATERIAL_ICONS_DIR}/MaterialIcons-Regular.ttf")
  set(apache "/usr/share/common-licenses/Apache-2.0")
  foreach(file IN ITEMS "${font}" "${TAVRO_MATERIAL_ICONS_NOTICE}" "${apache}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${file} is missing: install fonts-material-design-icons-iconfont (scripts/setup-deps.sh)")
    endif()
  endforeach()
  set_source_files_properties("${font}" PROPERTIES QT_RESOURCE_ALIAS "MaterialIcons-Regular.ttf")
  set_source_files_properties("${TAVRO_MATERIAL_ICONS_NOTICE}" PROPERTIES QT_RESOURCE_ALIAS "NOTICE")
  set_source_files_properties("${apache}" PROPERTIES QT_RESOURCE_ALIAS "LICENSE-Apache-2.0")
  qt_add_resources(${target} "${target}_symbols" PREFIX "/symbols"
                   FILES "${font}" "${TAVRO_MATERIAL_ICONS_NOTICE}" "${apache}")
endfunction()

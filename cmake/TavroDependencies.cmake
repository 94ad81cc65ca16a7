# Finds every library Tavro builds against. A missing one stops the configure step with
# the Debian package that provides it; scripts/setup-deps.sh installs all of them (with `run`,
# those of the program alone).
find_package(PkgConfig REQUIRED)

macro(tavro_require found what package)
  if(NOT ${found})
    message(FATAL_ERROR "${what} was not found. Install the Debian package '${package}' "
                        "(scripts/setup-deps.sh installs everything Tavro needs).")
  endif()
endmacro()

foreach(component IN ITEMS Core Gui Widgets Network Svg SvgWidgets DBus Concurrent Test HttpServer)
  find_package(Qt6 QUIET COMPONENTS ${component})
endforeach()
tavro_require(Qt6Core_FOUND "Qt 6 Core" "qt6-base-dev")
tavro_require(Qt6Widgets_FOUND "Qt 6 Widgets" "qt6-base-dev")
tavro_require(Qt6Network_FOUND "Qt 6 Network" "qt6-base-dev")
tavro_require(Qt6DBus_FOUND "Qt 6 DBus" "qt6-base-dev")
tavro_require(Qt6Concurrent_FOUND "Qt 6 Concurrent" "qt6-base-dev")
tavro_require(Qt6Test_FOUND "Qt 6 Test" "qt6-base-dev")
tavro_require(Qt6Svg_FOUND "Qt 6 Svg" "qt6-svg-dev")
tavro_require(Qt6SvgWidgets_FOUND "Qt 6 Svg Widgets" "qt6-svg-dev")
# The backend double of the tests serves over HTTP; the program alone does not need it.
if(TAVRO_BUILD_TESTS)
  tavro_require(Qt6HttpServer_FOUND "Qt 6 HttpServer" "qt6-httpserver-dev")
endif()

find_package(QCoro6 QUIET COMPONENTS Core Network DBus)
tavro_require(QCoro6_FOUND "QCoro6" "qcoro-qt6-dev")

find_package(ICU QUIET COMPONENTS uc i18n)
tavro_require(ICU_FOUND "ICU" "libicu-dev")

find_package(SQLite3 QUIET)
tavro_require(SQLite3_FOUND "SQLite 3" "libsqlite3-dev")

find_package(Qt6Keychain QUIET)
tavro_require(Qt6Keychain_FOUND "QtKeychain for Qt 6" "qtkeychain-qt6-dev")

find_package(X11 QUIET)
tavro_require(X11_FOUND "Xlib" "libx11-dev")
tavro_require(X11_Xext_FOUND "the X extension library" "libxext-dev")
tavro_require(X11_Xi_FOUND "the X Input 2 extension library" "libxi-dev")
tavro_require(X11_XTest_FOUND "the XTest extension library" "libxtst-dev")

pkg_check_modules(POCKETSPHINX QUIET pocketsphinx sphinxbase)
tavro_require(POCKETSPHINX_FOUND "PocketSphinx" "libpocketsphinx-dev libsphinxbase-dev")
# Debian's pkg-config file names an include folder that does not exist; keep the ones that do.
set(pocketsphinx_includes)
foreach(dir IN LISTS POCKETSPHINX_INCLUDE_DIRS)
  if(EXISTS "${dir}")
    list(APPEND pocketsphinx_includes "${dir}")
  endif()
endforeach()
add_library(tavro_pocketsphinx INTERFACE)
target_include_directories(tavro_pocketsphinx SYSTEM INTERFACE ${pocketsphinx_includes})
target_link_libraries(tavro_pocketsphinx INTERFACE ${POCKETSPHINX_LINK_LIBRARIES})
pkg_get_variable(POCKETSPHINX_MODELDIR pocketsphinx modeldir)
if(NOT POCKETSPHINX_MODELDIR)
  set(POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model")
endif()
set(TAVRO_SPEECH_MODEL_DIR "${POCKETSPHINX_MODELDIR}/en-us" CACHE PATH "PocketSphinx en-us model folder")
if(NOT EXISTS "${TAVRO_SPEECH_MODEL_DIR}/en-us/mdef")
  message(FATAL_ERROR "The PocketSphinx en-us model was not found in ${TAVRO_SPEECH_MODEL_DIR}. "
                      "Install the Debian package 'pocketsphinx-en-us'.")
endif()

pkg_check_modules(SOXR QUIET IMPORTED_TARGET soxr)
tavro_require(SOXR_FOUND "libsoxr" "libsoxr-dev")

# The sound server, reached directly: capture and cues keep working when it restarts.
pkg_check_modules(PULSE QUIET IMPORTED_TARGET libpulse)
tavro_require(PULSE_FOUND "libpulse" "libpulse-dev")

pkg_check_modules(ESPEAKNG QUIET IMPORTED_TARGET espeak-ng)
tavro_require(ESPEAKNG_FOUND "espeak-ng" "libespeak-ng-dev")

# AT-SPI objects are GObjects: releasing them needs gobject-2.0 as well.
pkg_check_modules(ATSPI QUIET IMPORTED_TARGET atspi-2 gobject-2.0)
tavro_require(ATSPI_FOUND "AT-SPI" "libatspi2.0-dev")

# What the 64-bit Windows cross-build adds (cmake/mingw-w64-x86_64.cmake, scripts/build-windows).
#
# corvelane_windows_codecs           - static zlib, libjpeg and libpng for JUCE's image code
# corvelane_windows_plugin(<target> <rc file>)
#                                    - links the codecs into the plug-in's shared code and
#                                      compiles the version resource into its VST3 module
# corvelane_windows_googletest()     - GoogleTest compiled from Debian's sources with mingw
# CORVELANE_WINE_RUN                 - runs a Windows program of this build under wine64 (also
#                                      the emulator through which CTest runs the test programs)

if(NOT CORVELANE_MINGW_PREFIX)
  message(FATAL_ERROR "The Windows build needs CORVELANE_MINGW_PREFIX, the prefix with static mingw "
                      "builds of libjpeg and libpng: scripts/build-windows makes one.")
endif()

# Debian's JUCE leaves out its bundled codecs. Only static archives are named, so that nothing
# links a mingw DLL import library (libz.dll.a sits beside libz.a in the mingw sysroot).
find_path(CORVELANE_MINGW_JPEG_INCLUDE jpeglib.h REQUIRED)
find_path(CORVELANE_MINGW_PNG_INCLUDE png.h REQUIRED)
find_path(CORVELANE_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)
find_library(CORVELANE_MINGW_JPEG NAMES libjpeg.a REQUIRED)
find_library(CORVELANE_MINGW_PNG NAMES libpng16.a libpng.a REQUIRED)
find_library(CORVELANE_MINGW_ZLIB NAMES libz.a REQUIRED)
foreach(header jpegint.h jconfig.h)
  if(NOT EXISTS "${CORVELANE_MINGW_JPEG_INCLUDE}/${header}")
    message(FATAL_ERROR "${CORVELANE_MINGW_JPEG_INCLUDE} lacks ${header}: rebuild it with scripts/build-windows")
  endif()
endforeach()

add_library(corvelane_windows_codecs INTERFACE)
target_include_directories(corvelane_windows_codecs INTERFACE
  "${CORVELANE_MINGW_JPEG_INCLUDE}" "${CORVELANE_MINGW_PNG_INCLUDE}" "${CORVELANE_MINGW_ZLIB_INCLUDE}")
target_link_libraries(corvelane_windows_codecs INTERFACE
  "${CORVELANE_MINGW_PNG}" "${CORVELANE_MINGW_JPEG}" "${CORVELANE_MINGW_ZLIB}")

# The version numbers of the resource come from the project's version, so they are written
# down once. VERSIONINFO needs four numbers; the version texts are the three-part version.
set(CORVELANE_VERSION_INFO_DIR "${CMAKE_BINARY_DIR}/generated/windows")
file(WRITE "${CORVELANE_VERSION_INFO_DIR}/CorvelaneVersionInfo.h.tmp"
  "#pragma once\n"
  "#define CORVELANE_VERSION_NUMBERS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0\n"
  "#define CORVELANE_VERSION_TEXT \"${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}\"\n")
configure_file("${CORVELANE_VERSION_INFO_DIR}/CorvelaneVersionInfo.h.tmp"
               "${CORVELANE_VERSION_INFO_DIR}/CorvelaneVersionInfo.h" COPYONLY)

function(corvelane_windows_plugin target rc_file)
  target_link_libraries(${target} PUBLIC corvelane_windows_codecs)
  # The resource goes into the DLL itself: in the static shared-code library nothing would
  # pull its object file into the link.
  target_sources(${target}_VST3 PRIVATE "${rc_file}")
  target_include_directories(${target}_VST3 PRIVATE "${CORVELANE_VERSION_INFO_DIR}")
  # The released DLL carries no symbol tables (they nearly double its size).
  target_link_options(${target}_VST3 PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()

# GoogleTest for the Windows test programs: Debian ships its sources, not mingw libraries.
function(corvelane_windows_googletest)
  if(TARGET GTest::gtest_main)
    return()
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endfunction()

# Test programs run under wine64 with a wine prefix of this build. Test discovery happens when
# the tests run, not after each link, so building never starts wine.
find_program(CORVELANE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
set(CORVELANE_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(CORVELANE_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run")
configure_file("${CMAKE_SOURCE_DIR}/tests/windows/wine-run.in" "${CORVELANE_WINE_RUN}" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CORVELANE_WINE_RUN}")
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# JUCE support shared by every target of the project.
#
# corvelane_warnings      - warning flags for the project's own code
# corvelane_juce_headers  - JUCE include paths and settings without any module code, for code
#                           that is linked into a target that already compiles the modules
# corvelane_juce_tools    - juce_core, juce_audio_basics and juce_audio_formats compiled once,
#                           for the engine's tests and benchmarks and the render tool
# CORVELANE_VST3_SDK_DIR  - the VST3 SDK headers that JUCE bundles
# CORVELANE_JUCE_VERSION  - the framework's version, e.g. 7.0.5 (and CORVELANE_JUCE_MAJOR)

# The framework's version, read from its own header (both the installed package and a source
# tree have it). Tests that see the bundle only from outside use it to know which framework
# built it.
foreach(part MAJOR_VERSION MINOR_VERSION BUILDNUMBER)
  file(STRINGS "${JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h" corvelane_line
    REGEX "#define JUCE_${part} ")
  string(REGEX REPLACE ".*JUCE_${part} +([0-9]+).*" "\\1" CORVELANE_JUCE_${part} "${corvelane_line}")
endforeach()
set(CORVELANE_JUCE_MAJOR "${CORVELANE_JUCE_MAJOR_VERSION}")
set(CORVELANE_JUCE_VERSION "${CORVELANE_JUCE_MAJOR_VERSION}.${CORVELANE_JUCE_MINOR_VERSION}.${CORVELANE_JUCE_BUILDNUMBER}")
message(STATUS "Corvelane: building against JUCE ${CORVELANE_JUCE_VERSION}")

# The framework's headers are not this project's code: its own warnings stay out of the project's
# builds (JUCE 8's headers trip -Wconversion).
include_directories(SYSTEM "${JUCE_MODULES_DIR}")

add_library(corvelane_warnings INTERFACE)
target_compile_options(corvelane_warnings INTERFACE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)

if(EXISTS "${JUCE_MODULES_DIR}/juce_audio_processors_headless/format_types/VST3_SDK")
  set(CORVELANE_VST3_SDK_DIR "${JUCE_MODULES_DIR}/juce_audio_processors_headless/format_types/VST3_SDK")
else()
  set(CORVELANE_VST3_SDK_DIR "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
endif()

set(CORVELANE_JUCE_SETTINGS
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_MODAL_LOOPS_PERMITTED=0)

# Debian's JUCE leaves out its bundled codecs; the system libraries take their place.
find_package(PkgConfig REQUIRED)
if(NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(CORVELANE_SYSTEM_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
  pkg_check_modules(CORVELANE_SYSTEM_AUDIO_CODECS IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
endif()

add_library(corvelane_juce_tools STATIC)
target_link_libraries(corvelane_juce_tools
  PRIVATE juce::juce_core juce::juce_audio_basics juce::juce_audio_formats
  PUBLIC juce::juce_recommended_config_flags)
if(WIN32)
  # Debian has no mingw builds of the FLAC and Ogg Vorbis libraries.
  set(corvelane_audio_codecs JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)
else()
  set(corvelane_audio_codecs JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1)
endif()
target_compile_definitions(corvelane_juce_tools PUBLIC ${CORVELANE_JUCE_SETTINGS} JUCE_STANDALONE_APPLICATION=0 ${corvelane_audio_codecs} JUCE_USE_MP3AUDIOFORMAT=0)
target_include_directories(corvelane_juce_tools INTERFACE
  $<TARGET_PROPERTY:corvelane_juce_tools,INCLUDE_DIRECTORIES>)
target_compile_definitions(corvelane_juce_tools INTERFACE
  $<TARGET_PROPERTY:corvelane_juce_tools,COMPILE_DEFINITIONS>)
if(TARGET PkgConfig::CORVELANE_SYSTEM_CODECS)
  target_link_libraries(corvelane_juce_tools PUBLIC PkgConfig::CORVELANE_SYSTEM_CODECS)
endif()
if(WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/CorvelaneWindows.cmake")
  target_link_libraries(corvelane_juce_tools PUBLIC corvelane_windows_codecs)
endif()
if(TARGET PkgConfig::CORVELANE_SYSTEM_AUDIO_CODECS)
  target_link_libraries(corvelane_juce_tools PUBLIC PkgConfig::CORVELANE_SYSTEM_AUDIO_CODECS)
endif()
set_target_properties(corvelane_juce_tools PROPERTIES CXX_VISIBILITY_PRESET hidden)

add_library(corvelane_juce_headers INTERFACE)
target_include_directories(corvelane_juce_headers INTERFACE "${JUCE_MODULES_DIR}")
target_compile_definitions(corvelane_juce_headers INTERFACE ${CORVELANE_JUCE_SETTINGS}
  $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>)

# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix thread model, for std::thread).
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
#         -DCORVELANE_MINGW_PREFIX=<static libjpeg/libpng prefix>
#
# scripts/build-windows does all of this, including building the prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CORVELANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVELANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVELANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVELANE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${CORVELANE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${CORVELANE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The prefix with the static libjpeg and libpng is searched like the mingw sysroot.
set(CORVELANE_MINGW_PREFIX "" CACHE PATH "Prefix holding static mingw builds of libjpeg and libpng")
set(CMAKE_FIND_ROOT_PATH /usr/${CORVELANE_MINGW_TRIPLE})
if(CORVELANE_MINGW_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${CORVELANE_MINGW_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything from the compiler's own runtime (libgcc, libstdc++, winpthread) and zlib goes
# inside each binary, so the plug-in and the test programs import Windows system DLLs only
# and run under wine without any mingw DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")


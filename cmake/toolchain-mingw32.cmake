# Cross build of the Windows launcher with Debian's mingw-w64 (g++-mingw-w64-i686):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake
# The programs are linked statically (libstdc++, libgcc, winpthread), so they need no DLL
# beyond those Windows ships. Tests run under Wine through scripts/wine-run.sh.
#
# CORVANE_MINGW_ARCH selects the target: i686 (the shipped 32-bit program, default) or
# x86_64 (the same sources as a 64-bit image, for hosts whose Wine runs no 32-bit code).
if(NOT CORVANE_MINGW_ARCH)
  if(DEFINED ENV{CORVANE_MINGW_ARCH})
    set(CORVANE_MINGW_ARCH "$ENV{CORVANE_MINGW_ARCH}")
  else()
    set(CORVANE_MINGW_ARCH i686)
  endif()
endif()
set(CORVANE_MINGW_ARCH "${CORVANE_MINGW_ARCH}" CACHE STRING "mingw-w64 target: i686 or x86_64")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_MINGW_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
if(CORVANE_MINGW_ARCH STREQUAL "x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()
set(_corvane_triple ${CORVANE_MINGW_ARCH}-w64-mingw32)

# CORVANE_MINGW_THREADS selects the compiler flavour. posix (default): std::thread and
# std::mutex work, which the tests use; its static threads runtime (winpthreads) imports
# GetTickCount64, so its images need Windows Vista. win32: no std::thread, which the launcher
# does not use, and no such import: the release build uses it, so the launcher runs on XP.
if(NOT CORVANE_MINGW_THREADS)
  set(CORVANE_MINGW_THREADS posix)
endif()
set(CORVANE_MINGW_THREADS "${CORVANE_MINGW_THREADS}" CACHE STRING "mingw-w64 compiler flavour: posix or win32")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_MINGW_THREADS)
find_program(CMAKE_C_COMPILER NAMES ${_corvane_triple}-gcc-${CORVANE_MINGW_THREADS} ${_corvane_triple}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_corvane_triple}-g++-${CORVANE_MINGW_THREADS} ${_corvane_triple}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_corvane_triple}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${_corvane_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The 32-bit target forms every double as a double (SSE2), as the 64-bit one does: with the
# x87 unit a product such as days * 86400000.0 is kept in 80 bits and rounds differently.
# The shipped program therefore needs a processor with SSE2 (Pentium 4 or later).
if(CORVANE_MINGW_ARCH STREQUAL "i686")
  set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
  set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
endif()

# ctest and gtest_add_tests run the test programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")

# libzstd, for applying delta patches: Debian's libzstd-dev on the build machine, or, for a
# Windows target, a static library with the decoder alone, built from Debian's libzstd source
# package into the build tree by scripts/build-libzstd-mingw.sh. Defines the target
# corvane_libzstd (the decoder; on Linux the whole library) and, on Linux only,
# corvane_libzstd_encoder for the tools that make patches.
if(TARGET corvane_libzstd)
  return()
endif()

if(WIN32)
  include(${CMAKE_SOURCE_DIR}/cmake/mingw-debian-library.cmake)
  corvane_mingw_debian_library(corvane_libzstd build-libzstd-mingw.sh libzstd libzstd.a)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CORVANE_ZSTD REQUIRED IMPORTED_TARGET GLOBAL libzstd)
  add_library(corvane_libzstd INTERFACE)
  target_link_libraries(corvane_libzstd INTERFACE PkgConfig::CORVANE_ZSTD)
  add_library(corvane_libzstd_encoder INTERFACE)
  target_link_libraries(corvane_libzstd_encoder INTERFACE PkgConfig::CORVANE_ZSTD)
endif()

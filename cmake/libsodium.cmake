# libsodium, for checking update signatures: Debian's libsodium-dev on the build machine, or,
# for a Windows target, a static library built from Debian's libsodium source package into
# the build tree by scripts/build-libsodium-mingw.sh. Defines the target corvane_libsodium.
if(TARGET corvane_libsodium)
  return()
endif()

if(WIN32)
  include(${CMAKE_SOURCE_DIR}/cmake/mingw-debian-library.cmake)
  corvane_mingw_debian_library(corvane_libsodium build-libsodium-mingw.sh libsodium libsodium.a)
  set_target_properties(corvane_libsodium PROPERTIES
    # The headers declare the functions as DLL imports unless told the library is static.
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
    # Its random source (RtlGenRandom) lives in advapi32, which Windows ships.
    INTERFACE_LINK_LIBRARIES advapi32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CORVANE_SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
  add_library(corvane_libsodium INTERFACE)
  target_link_libraries(corvane_libsodium INTERFACE PkgConfig::CORVANE_SODIUM)
endif()

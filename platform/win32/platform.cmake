# Windows side of corvane_platform, and the native window toolkit corvane_ui_win32.
# Included from platform/CMakeLists.txt after corvane_platform is defined.
target_link_libraries(corvane_platform PUBLIC ws2_32 version advapi32 kernel32)

# libjpeg built for this target into the build tree by scripts/build-libjpeg-mingw.sh; run
# here when it is not there yet.
set(CORVANE_LIBJPEG_PREFIX "${CMAKE_BINARY_DIR}/libjpeg-turbo" CACHE PATH
    "Static libjpeg for the Windows target (include/, lib/libjpeg.a)")
include(${CMAKE_SOURCE_DIR}/cmake/mingw-debian-library.cmake)
corvane_mingw_debian_library(corvane_libjpeg ${CMAKE_SOURCE_DIR}/scripts/build-libjpeg-mingw.sh
                             "${CORVANE_LIBJPEG_PREFIX}" libjpeg.a)

add_library(corvane_jpeg STATIC ${CMAKE_SOURCE_DIR}/platform/jpeg/jpeg_decode.cpp)
target_link_libraries(corvane_jpeg PUBLIC corvane_platform PRIVATE corvane_libjpeg)

file(GLOB _corvane_win32_ui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ui/*.cpp)
if(_corvane_win32_ui_sources)
  add_library(corvane_ui_win32 STATIC ${_corvane_win32_ui_sources})
  target_link_libraries(corvane_ui_win32 PUBLIC corvane_platform corvane_resources corvane_jpeg
                        PRIVATE comctl32 gdi32 user32)
endif()

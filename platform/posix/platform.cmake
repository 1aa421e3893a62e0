# POSIX side of corvane_platform, and the FLTK window toolkit corvane_ui_fltk.
# Included from platform/CMakeLists.txt after corvane_platform is defined.

# The clock setter raises CAP_SYS_TIME with libcap.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LIBCAP IMPORTED_TARGET libcap)
endif()
if(TARGET PkgConfig::LIBCAP)
  target_link_libraries(corvane_platform PUBLIC PkgConfig::LIBCAP)
else()
  find_path(LIBCAP_INCLUDE_DIR sys/capability.h REQUIRED)
  find_library(LIBCAP_LIBRARY cap REQUIRED)
  target_include_directories(corvane_platform PRIVATE ${LIBCAP_INCLUDE_DIR})
  target_link_libraries(corvane_platform PUBLIC ${LIBCAP_LIBRARY})
endif()

# The real window: FLTK 1.3 with the splash decoded by libjpeg.
find_path(FLTK_INCLUDE_DIR FL/Fl.H)
find_library(FLTK_LIBRARY fltk)
find_package(JPEG)
find_package(X11)
if(FLTK_INCLUDE_DIR AND FLTK_LIBRARY AND JPEG_FOUND AND X11_FOUND)
  add_library(corvane_jpeg STATIC ${CMAKE_SOURCE_DIR}/platform/jpeg/jpeg_decode.cpp)
  target_link_libraries(corvane_jpeg PUBLIC corvane_platform PRIVATE JPEG::JPEG)
  file(GLOB _corvane_fltk_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fltk/*.cpp)
  add_library(corvane_ui_fltk STATIC ${_corvane_fltk_sources})
  target_include_directories(corvane_ui_fltk SYSTEM PRIVATE ${FLTK_INCLUDE_DIR})
  target_link_libraries(corvane_ui_fltk PUBLIC corvane_platform corvane_resources corvane_jpeg
                        PRIVATE ${FLTK_LIBRARY} X11::X11)
elseif(NOT CORVANE_HEADLESS)
  message(FATAL_ERROR "The window needs FLTK 1.3 and libjpeg (Debian: libfltk1.3-dev libjpeg-dev); "
                      "configure with -DCORVANE_HEADLESS=ON to build without them")
endif()

# corvane_resources: the splash picture built into the program as bytes
# (corvane::resources::kSplashJpeg, declared in resources/splash.h). Included by the
# platform's CMake file; the bytes are regenerated whenever splash.jpg changes.
set(_corvane_resources_dir ${CMAKE_CURRENT_LIST_DIR})
set(_corvane_splash_cpp ${CMAKE_BINARY_DIR}/generated/resources/splash_jpeg.cpp)
add_custom_command(
  OUTPUT ${_corvane_splash_cpp}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${_corvane_resources_dir}/splash.jpg
          -DOUTPUT=${_corvane_splash_cpp} -DNAME=kSplashJpeg
          -P ${_corvane_resources_dir}/embed.cmake
  DEPENDS ${_corvane_resources_dir}/splash.jpg ${_corvane_resources_dir}/embed.cmake
  COMMENT "Embedding the splash picture"
  VERBATIM)
add_library(corvane_resources STATIC ${_corvane_splash_cpp} ${_corvane_resources_dir}/splash.h)
target_include_directories(corvane_resources PUBLIC ${CMAKE_SOURCE_DIR})

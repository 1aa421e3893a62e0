# corvane_mingw_debian_library(TARGET SCRIPT FOLDER LIBRARY): a static library for the Windows
# target that scripts/SCRIPT builds from a Debian source package into FOLDER of the build tree
# (include/, lib/LIBRARY); run here when it is not there yet. Imported as TARGET.
function(corvane_mingw_debian_library target script folder library)
  set(prefix "${CMAKE_BINARY_DIR}/${folder}")
  set(script "${CMAKE_SOURCE_DIR}/scripts/${script}")
  set(_arch "${CORVANE_MINGW_ARCH}")
  if(NOT _arch)
    set(_arch i686)
  endif()
  if(NOT EXISTS "${prefix}/lib/${library}")
    message(STATUS "Building ${library} for ${_arch}-w64-mingw32 into ${prefix}")
    execute_process(COMMAND bash ${script} ${CMAKE_BINARY_DIR} ${_arch} RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0 OR NOT EXISTS "${prefix}/lib/${library}")
      message(FATAL_ERROR "${library} for Windows is missing: run ${script} ${CMAKE_BINARY_DIR} ${_arch}")
    endif()
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${prefix}/lib/${library}"
    INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include")
endfunction()

# The end-to-end scenarios' launchers of other build configurations: each is the test-hooks
# launcher built with this build's deployment values but a few, in a build_config.h, a
# deployment library and a folder of its own. Included from signed.cmake and delta.cmake.
include_guard(GLOBAL)

# corvane_add_variant_launcher(target NAME name SET VARIABLE VALUE [VARIABLE VALUE ...]): the
# variables as cmake/build_config.h.in names them; name keeps the configuration's files apart.
function(corvane_add_variant_launcher target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME" "SET")
  while(arg_SET)
    list(POP_FRONT arg_SET _variable _value)
    set(${_variable} "${_value}")
  endwhile()
  set(_config_dir ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}-config)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.h.in ${_config_dir}/build_config.h @ONLY)
  corvane_add_deployment(corvane_deployment_${arg_NAME} CONFIG_DIR ${_config_dir})
  corvane_add_launcher(${target} ENTRY test_hooks_main.cpp FOLDER ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}
                       DEPLOYMENT corvane_deployment_${arg_NAME})
endfunction()

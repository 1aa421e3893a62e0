# The launcher's build pieces that app/ and tests/e2e both make: a deployment's values and a
# launcher executable. Included from the top-level CMakeLists.txt; the targets they use
# (corvane_app, corvane_ui, corvane_platform) exist by the time they are called.

# corvane_add_deployment(target [CONFIG_DIR dir]): the deployment values (Deployment::
# FromBuildConfig) of one configuration, read from the build_config.h in dir, by default this
# build's. It is the only target that sees a build_config.h.
function(corvane_add_deployment target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CONFIG_DIR" "")
  if(NOT arg_CONFIG_DIR)
    set(arg_CONFIG_DIR ${CORVANE_GENERATED_DIR})
  endif()
  add_library(${target} STATIC ${CMAKE_SOURCE_DIR}/app/deployment.cpp)
  target_include_directories(${target} PRIVATE ${arg_CONFIG_DIR})
  target_link_libraries(${target} PUBLIC corvane_platform)
endfunction()

# corvane_add_launcher(target ENTRY main.cpp|test_hooks_main.cpp [FOLDER dir] [DEPLOYMENT lib])
# A launcher executable named as deployed: the entry, corvane_app, the deployment values
# (corvane_deployment unless DEPLOYMENT names another) and the window toolkit (corvane_ui); on
# Windows the GUI subsystem, the icon and the version resource (translation 041604E4). FOLDER
# keeps a second launcher of the same name apart.
function(corvane_add_launcher target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ENTRY;FOLDER;DEPLOYMENT" "")
  if(NOT arg_DEPLOYMENT)
    set(arg_DEPLOYMENT corvane_deployment)
  endif()
  add_executable(${target} ${CMAKE_SOURCE_DIR}/app/${arg_ENTRY})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${CORVANE_LAUNCHER_NAME}")
  if(arg_FOLDER)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${arg_FOLDER})
  endif()
  if(WIN32)
    set(_rc ${CMAKE_SOURCE_DIR}/resources/win32/launcher.rc)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    target_sources(${target} PRIVATE ${_rc})
    set_source_files_properties(${_rc} TARGET_DIRECTORY ${target} PROPERTIES
      OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/resources/corvane.ico
      COMPILE_OPTIONS "-I${CMAKE_SOURCE_DIR}/resources;-c;1252")
  endif()
  target_link_libraries(${target} PRIVATE corvane_app ${arg_DEPLOYMENT} corvane_ui)
endfunction()

# corvane_add_configured_launcher(target NAME name [SETTINGS VARIABLE value ...]): a test-hooks
# launcher of a build configuration of its own for the end-to-end tests: this build's
# build_config.h with the given variables of cmake/build_config.h.in set otherwise, its
# deployment values corvane_deployment_<name>, the executable in the folder <name> of the
# calling folder's build tree.
function(corvane_add_configured_launcher target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME" "SETTINGS")
  set(_settings ${arg_SETTINGS})
  while(_settings)
    list(POP_FRONT _settings _variable _value)
    set(${_variable} "${_value}")
  endwhile()
  set(_config_dir ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}-config)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.h.in ${_config_dir}/build_config.h @ONLY)
  corvane_add_deployment(corvane_deployment_${arg_NAME} CONFIG_DIR ${_config_dir})
  corvane_add_launcher(${target} ENTRY test_hooks_main.cpp FOLDER ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}
                       DEPLOYMENT corvane_deployment_${arg_NAME})
endfunction()

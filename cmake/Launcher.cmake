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

# The opt-in features, each chosen when a program is linked: the program links
# corvane_<feature>_present, which carries it (and its library), or corvane_<feature>_absent,
# which gives the plain behaviour and carries nothing of it. One header per feature names what
# the rest of the launcher asks of it: app/signed_update.h, app/patch_staging.h,
# service/fetch/resumed_transfer.h, service/ftp/update_server_connect.h, app/authenticated_service.h, app/file_transport.h,
# app/fleet_report.h.
set(CORVANE_FEATURES signed_update patch_staging resumed_transfer update_server_connect authenticated_service
                     file_transport fleet_report)

# corvane_present_features(out): the features the settings in scope turn on, as the deployment
# values read them: CORVANE_UPDATE_PUBLIC_KEY, CORVANE_SERVICE_PUBLIC_KEY and the <OPTION>_VALUE literals of
# build_config.h.in (which corvane_add_configured_launcher sets otherwise).
function(corvane_present_features out)
  set(_present "")
  if(NOT CORVANE_UPDATE_PUBLIC_KEY STREQUAL "")
    list(APPEND _present signed_update)
  endif()
  if(NOT CORVANE_SERVICE_PUBLIC_KEY STREQUAL "")
    list(APPEND _present authenticated_service)
  endif()
  if(NOT CORVANE_FILE_BASE_URL_VALUE STREQUAL "")
    list(APPEND _present file_transport)
  endif()
  if(CORVANE_DELTA_UPDATES_VALUE)
    list(APPEND _present patch_staging)
  endif()
  if(CORVANE_RESUME_TRANSFERS_VALUE)
    list(APPEND _present resumed_transfer)
  endif()
  if(CORVANE_BUSY_SERVER_RETRIES_VALUE)
    list(APPEND _present update_server_connect)
  endif()
  if(CORVANE_FLEET_VALUE)
    list(APPEND _present fleet_report)
  endif()
  set(${out} ${_present} PARENT_SCOPE)
endfunction()

# corvane_link_features(target [PRESENT feature ...]): links one of each pair into target, the
# present one of those named, the absent one of the rest. Nothing reads at run time which form is
# linked: a test program links the forms its rows need (tests/app: corvane_add_app_test).
function(corvane_link_features target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PRESENT")
  foreach(_feature ${CORVANE_FEATURES})
    if(_feature IN_LIST arg_PRESENT)
      target_link_libraries(${target} PRIVATE corvane_${_feature}_present)
    else()
      target_link_libraries(${target} PRIVATE corvane_${_feature}_absent)
    endif()
  endforeach()
  # A program that fetches over HTTP takes the HTTP half of resumed transfers in the same form
  # (service/http/ranged_answer.h); one that does not carries neither.
  if(file_transport IN_LIST arg_PRESENT)
    if(resumed_transfer IN_LIST arg_PRESENT)
      target_link_libraries(${target} PRIVATE corvane_ranged_answer_present)
    else()
      target_link_libraries(${target} PRIVATE corvane_ranged_answer_absent)
    endif()
  endif()
endfunction()

# corvane_add_launcher(target ENTRY main.cpp|test_hooks_main.cpp [FOLDER dir] [DEPLOYMENT lib])
# A launcher executable named as deployed: the entry, corvane_app, the deployment values
# (corvane_deployment unless DEPLOYMENT names another), the features the settings in scope turn
# on (corvane_present_features) and the window toolkit (corvane_ui); on Windows the GUI
# subsystem, the icon and the version resource (translation 041604E4). FOLDER keeps a second
# launcher of the same name apart.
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
  corvane_present_features(_present)
  corvane_link_features(${target} PRESENT ${_present})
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

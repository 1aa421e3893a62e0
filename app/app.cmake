# corvane_app: everything of the launcher but its entry and its effects. The effects come from
# one of two sources chosen here: the system's in the shipped program, the recording ones in a
# test-hooks build. Both are libraries so that tests can link either.
file(GLOB _corvane_app_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
list(REMOVE_ITEM _corvane_app_sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
add_library(corvane_app STATIC ${_corvane_app_sources})
target_link_libraries(corvane_app PUBLIC corvane_service corvane_support corvane_platform corvane_resources)

add_library(corvane_effects_system STATIC ${CMAKE_CURRENT_SOURCE_DIR}/effects/system_effects.cpp)
target_link_libraries(corvane_effects_system PUBLIC corvane_app)
add_library(corvane_effects_journal STATIC ${CMAKE_CURRENT_SOURCE_DIR}/effects/journal_effects.cpp)
target_link_libraries(corvane_effects_journal PUBLIC corvane_app)

if(CORVANE_TEST_HOOKS)
  set(_effects corvane_effects_journal)
else()
  set(_effects corvane_effects_system)
endif()
if(CORVANE_HEADLESS)
  set(_ui corvane_ui_headless)
elseif(WIN32)
  set(_ui corvane_ui_win32)
else()
  set(_ui corvane_ui_fltk)
endif()

add_executable(corvane_launcher ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
set_target_properties(corvane_launcher PROPERTIES OUTPUT_NAME "${CORVANE_LAUNCHER_NAME}")
if(WIN32)
  set_target_properties(corvane_launcher PROPERTIES WIN32_EXECUTABLE ON)
  # Icon MAINICON and the version resource (translation 041604E4).
  target_sources(corvane_launcher PRIVATE ${CMAKE_SOURCE_DIR}/resources/win32/launcher.rc)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/win32/launcher.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/resources/corvane.ico
    COMPILE_OPTIONS "-I${CMAKE_SOURCE_DIR}/resources;-c;1252")
endif()
target_link_libraries(corvane_launcher PRIVATE corvane_app ${_effects} ${_ui})

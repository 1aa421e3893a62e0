# corvane-publish: what the people who publish an update run to write the service's reply and
# the library checksum, from the same code the launcher reads them with.
add_library(corvane_publish STATIC ${CMAKE_CURRENT_LIST_DIR}/publish/publish_commands.cpp)
target_include_directories(corvane_publish PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(corvane_publish PUBLIC corvane_service corvane_support)

add_executable(corvane-publish ${CMAKE_CURRENT_LIST_DIR}/publish/main.cpp)
target_link_libraries(corvane-publish PRIVATE corvane_publish)

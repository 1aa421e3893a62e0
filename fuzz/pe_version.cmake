# The PE version-resource reader: headers, resource directory and the VS_VERSIONINFO walk.
corvane_add_fuzzer(pe_version_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pe_version_fuzzer.cpp LIBS corvane_platform)

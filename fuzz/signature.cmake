# The minisign readers: signature files, public keys, trusted comments, base64.
corvane_add_fuzzer(minisign_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/minisign_fuzzer.cpp LIBS corvane_service)

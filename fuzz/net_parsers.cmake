# The network clients' readers: HTTP replies, FTP replies, and the SIZE and PASV answers.
corvane_add_fuzzer(http_response_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_response_fuzzer.cpp LIBS corvane_service)
corvane_add_fuzzer(ftp_reply_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ftp_reply_fuzzer.cpp LIBS corvane_service)
corvane_add_fuzzer(ftp_pasv_size_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ftp_pasv_size_fuzzer.cpp LIBS corvane_service)

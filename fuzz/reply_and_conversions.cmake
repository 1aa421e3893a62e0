# Reply splitting and the text conversions.
corvane_add_fuzzer(reply_split_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reply_split_fuzzer.cpp LIBS corvane_service)
corvane_add_fuzzer(text_to_integer_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_to_integer_fuzzer.cpp LIBS corvane_service)
corvane_add_fuzzer(text_to_datetime_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_to_datetime_fuzzer.cpp LIBS corvane_service)

# The demo product, corvane.exe, built for the target this machine's Wine runs, and that Wine.
# Included from testbed/CMakeLists.txt, which hands the test tree:
#   CORVANE_TEST_PRODUCT      the product
#   CORVANE_TEST_WINE_BIN     a folder whose "wine" is that Wine's loader, to put first on PATH
#   CORVANE_TEST_WINE_LOADER  the loader itself
#   CORVANE_TEST_WINEPREFIX   the Wine prefix of the tests (made by tests/CMakeLists.txt)
set(CORVANE_TEST_WINE_BIN ${CMAKE_CURRENT_BINARY_DIR}/wine-bin)
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-loader.sh --bin ${CORVANE_TEST_WINE_BIN}
                OUTPUT_VARIABLE _corvane_wine OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _corvane_wine_result)
if(NOT _corvane_wine_result EQUAL 0)
  message(FATAL_ERROR "The tests start the product through Wine, and no Wine runs here: "
                      "run scripts/install-deps.sh")
endif()
separate_arguments(_corvane_wine UNIX_COMMAND "${_corvane_wine}")
list(GET _corvane_wine 0 _corvane_wine_arch)
list(GET _corvane_wine 1 _corvane_wine_loader)

set(CORVANE_TEST_WINEPREFIX ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix)

set(CORVANE_TEST_PRODUCT ${CMAKE_CURRENT_BINARY_DIR}/product/corvane.exe)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/product)
add_custom_command(
  OUTPUT ${CORVANE_TEST_PRODUCT}
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/build.sh ${CORVANE_TEST_PRODUCT} ${_corvane_wine_arch}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/build.sh ${CMAKE_CURRENT_LIST_DIR}/product.c ${CMAKE_CURRENT_LIST_DIR}/product.rc
  COMMENT "Demo product corvane.exe (${_corvane_wine_arch})"
  VERBATIM)
add_custom_target(corvane_test_product ALL DEPENDS ${CORVANE_TEST_PRODUCT})
set(CORVANE_TEST_WINE_LOADER ${_corvane_wine_loader})

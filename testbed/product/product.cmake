# The demo product for the Linux test tree, and the Wine that really runs it. Included from
# tests/CMakeLists.txt, so that every test folder sees:
#   CORVANE_TEST_PRODUCT      corvane.exe, built for the target this machine's Wine runs
#   CORVANE_TEST_WINE_BIN     a folder whose "wine" is that Wine's loader, to put first on PATH
#   CORVANE_TEST_WINEPREFIX   the Wine prefix of these tests
# and the test fixture "wine_prefix", which makes the prefix once before the tests that start
# the product for real (a first start would otherwise spend half a minute making it).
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

add_test(NAME wine.prefix_made
         COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${CORVANE_TEST_WINEPREFIX} WINEDEBUG=-all
                 ${_corvane_wine_loader} wineboot -i)
add_test(NAME wine.server_stopped
         COMMAND sh -c "WINEPREFIX='${CORVANE_TEST_WINEPREFIX}' wineserver -k; true")
set_tests_properties(wine.prefix_made PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
set_tests_properties(wine.server_stopped PROPERTIES FIXTURES_CLEANUP wine_prefix)

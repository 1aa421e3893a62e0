# The signed build of the end-to-end scenarios: the same launcher sources with a build
# configuration that carries a public key, so that it fetches and checks signatures. The test
# key pair is made once per build tree with Debian's minisign (no password); the tests sign
# the files they publish with its secret key. Nothing of it is in the source tree.
# Included from this folder's CMakeLists.txt and wine.cmake; defines corvane_add_signed_launcher().
find_program(CORVANE_MINISIGN minisign REQUIRED)
set(CORVANE_E2E_SIGNING_DIR ${CMAKE_CURRENT_BINARY_DIR}/signing)
set(CORVANE_E2E_SECRET_KEY ${CORVANE_E2E_SIGNING_DIR}/e2e-test.key)
if(NOT EXISTS ${CORVANE_E2E_SECRET_KEY})
  file(MAKE_DIRECTORY ${CORVANE_E2E_SIGNING_DIR})
  execute_process(COMMAND ${CORVANE_MINISIGN} -G -W -p ${CORVANE_E2E_SIGNING_DIR}/e2e-test.pub
                          -s ${CORVANE_E2E_SECRET_KEY}
                  OUTPUT_QUIET RESULT_VARIABLE _corvane_keygen_result)
  if(NOT _corvane_keygen_result EQUAL 0)
    message(FATAL_ERROR "minisign could not make the end-to-end test key pair")
  endif()
endif()
file(STRINGS ${CORVANE_E2E_SIGNING_DIR}/e2e-test.pub _corvane_e2e_key_lines)
list(GET _corvane_e2e_key_lines 1 _corvane_e2e_public_key)

# The test-hooks launcher of this build's configuration with the test key as the update public
# key; every other part is the launcher's own.
function(corvane_add_signed_launcher target)
  corvane_add_configured_launcher(${target} NAME signed
                                  SETTINGS CORVANE_UPDATE_PUBLIC_KEY "${_corvane_e2e_public_key}")
endfunction()

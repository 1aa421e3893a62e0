# The authenticated-service build of the end-to-end scenarios: the same launcher sources with a
# build configuration that carries the service's public key, so that it asks each request with
# a nonce and takes only replies the service signed. The service's key pair is made once per
# build tree with Debian's minisign (no password, as a key that lives on the web server is), and
# is another pair than the file-signing one; the reference service kit signs with its secret
# key. Nothing of it is in the source tree.
# Included from this folder's CMakeLists.txt and wine.cmake; defines
# corvane_add_authenticated_launcher().
find_program(CORVANE_MINISIGN minisign REQUIRED)
set(CORVANE_E2E_SERVICE_KEY_DIR ${CMAKE_CURRENT_BINARY_DIR}/service-key)
set(CORVANE_E2E_SERVICE_SECRET_KEY ${CORVANE_E2E_SERVICE_KEY_DIR}/service.key)
set(CORVANE_E2E_SERVICE_PUBLIC_KEY_FILE ${CORVANE_E2E_SERVICE_KEY_DIR}/service.pub)
if(NOT EXISTS ${CORVANE_E2E_SERVICE_SECRET_KEY})
  file(MAKE_DIRECTORY ${CORVANE_E2E_SERVICE_KEY_DIR})
  execute_process(COMMAND ${CORVANE_MINISIGN} -G -W -p ${CORVANE_E2E_SERVICE_PUBLIC_KEY_FILE}
                          -s ${CORVANE_E2E_SERVICE_SECRET_KEY}
                  OUTPUT_QUIET RESULT_VARIABLE _corvane_service_keygen_result)
  if(NOT _corvane_service_keygen_result EQUAL 0)
    message(FATAL_ERROR "minisign could not make the end-to-end service key pair")
  endif()
endif()
file(STRINGS ${CORVANE_E2E_SERVICE_PUBLIC_KEY_FILE} _corvane_e2e_service_key_lines)
list(GET _corvane_e2e_service_key_lines 1 _corvane_e2e_service_public_key)

# The test-hooks launcher of this build's configuration with the test service key; every other
# part is the launcher's own.
function(corvane_add_authenticated_launcher target)
  corvane_add_configured_launcher(${target} NAME authenticated
                                  SETTINGS CORVANE_SERVICE_PUBLIC_KEY "${_corvane_e2e_service_public_key}")
endfunction()

# The builds of the end-to-end scenarios that fetch the update files over HTTP: the same
# launcher sources with the files' base URL (and a proxy) in their build configuration. nginx
# serves the files and Squid stands for the office proxy, on fixed loopback ports of their own
# (cache values, so that a build tree whose tests run beside another's takes other ports, as
# the Windows tests do: scripts/test-stages/50-windows.sh); the proxied launchers name the
# files' server by a host name that only the proxies resolve.
# Included from this folder's CMakeLists.txt and wine.cmake; defines
# corvane_add_http_files_launchers().
set(CORVANE_E2E_FILES_PORT 18090 CACHE STRING "nginx's port in the end-to-end scenarios over HTTP")
set(CORVANE_E2E_PROXY_PORT 18128 CACHE STRING "the open Squid's port in those scenarios")
set(CORVANE_E2E_AUTH_PROXY_PORT 18129 CACHE STRING "the port of the Squid that asks for credentials")
set(CORVANE_E2E_FILES_HOST files.corvane.test)
# A relay in front of nginx that cuts each connection after a number of bytes (the test's).
set(CORVANE_E2E_CUTTING_RELAY_PORT 18093 CACHE STRING "the cutting relay's port in those scenarios")

# corvane_launcher_http_files (direct), corvane_launcher_http_proxy (through the open proxy),
# corvane_launcher_http_auth_proxy (through the proxy that asks for credentials),
# corvane_launcher_http_fleet (fleet reports, through the open proxy) and
# corvane_launcher_http_resume (resumed transfers, through the cutting relay).
function(corvane_add_http_files_launchers)
  corvane_add_configured_launcher(corvane_launcher_http_files NAME http-files
    SETTINGS CORVANE_FILE_BASE_URL_VALUE "http://127.0.0.1:${CORVANE_E2E_FILES_PORT}/corvane/")
  set(_proxied_base "http://${CORVANE_E2E_FILES_HOST}:${CORVANE_E2E_FILES_PORT}/corvane/")
  corvane_add_configured_launcher(corvane_launcher_http_proxy NAME http-proxy
    SETTINGS CORVANE_FILE_BASE_URL_VALUE "${_proxied_base}"
             CORVANE_HTTP_PROXY_VALUE "127.0.0.1:${CORVANE_E2E_PROXY_PORT}")
  corvane_add_configured_launcher(corvane_launcher_http_auth_proxy NAME http-auth-proxy
    SETTINGS CORVANE_FILE_BASE_URL_VALUE "${_proxied_base}"
             CORVANE_HTTP_PROXY_VALUE "127.0.0.1:${CORVANE_E2E_AUTH_PROXY_PORT}")
  # Fleet reports on, through the open proxy: the files of the release folder each reply names.
  corvane_add_configured_launcher(corvane_launcher_http_fleet NAME http-fleet
    SETTINGS CORVANE_FILE_BASE_URL_VALUE "${_proxied_base}"
             CORVANE_HTTP_PROXY_VALUE "127.0.0.1:${CORVANE_E2E_PROXY_PORT}" CORVANE_FLEET_VALUE true)
  # Resumed transfers on, its files through the cutting relay.
  corvane_add_configured_launcher(corvane_launcher_http_resume NAME http-resume
    SETTINGS CORVANE_FILE_BASE_URL_VALUE "http://127.0.0.1:${CORVANE_E2E_CUTTING_RELAY_PORT}/corvane/"
             CORVANE_RESUME_TRANSFERS_VALUE true)
endfunction()

# The arguments http_files_test.py takes besides those of e2e_test.py.
set(CORVANE_E2E_HTTP_FILES_ARGUMENTS
  --http-files-launcher $<TARGET_FILE:corvane_launcher_http_files>
  --proxy-launcher $<TARGET_FILE:corvane_launcher_http_proxy>
  --auth-proxy-launcher $<TARGET_FILE:corvane_launcher_http_auth_proxy>
  --resume-launcher $<TARGET_FILE:corvane_launcher_http_resume> --relay-port ${CORVANE_E2E_CUTTING_RELAY_PORT}
  --http-fleet-launcher $<TARGET_FILE:corvane_launcher_http_fleet>
  --files-port ${CORVANE_E2E_FILES_PORT} --proxy-port ${CORVANE_E2E_PROXY_PORT}
  --auth-proxy-port ${CORVANE_E2E_AUTH_PROXY_PORT} --files-host ${CORVANE_E2E_FILES_HOST})

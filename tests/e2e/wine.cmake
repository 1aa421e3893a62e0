# The same scenarios with the Windows launcher of this cross build, run under Wine (through
# scripts/wine-run.sh) in the build tree's Wine prefix, whose drive C: holds the install
# folder "c:\corvane" and the settings file. Included from this folder's CMakeLists.txt.
set(_wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)

# The product the tests publish, built for the launcher's own target so that a launch can run it.
set(_product ${CMAKE_SOURCE_DIR}/testbed/product)
add_executable(corvane_e2e_product WIN32 ${_product}/product.c ${_product}/product.rc)
set_target_properties(corvane_e2e_product PROPERTIES OUTPUT_NAME corvane)
set_source_files_properties(${_product}/product.rc PROPERTIES COMPILE_OPTIONS "-c;1252")

# What every end-to-end test file is given under Wine: the runner, the Windows programs beside
# the launcher, the published library's checksum, the install folder and settings file in the
# prefix, and the servers' ports.
set(_wine_common_arguments
  --wine ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh
  --publish $<TARGET_FILE:corvane-publish>
  --xclose $<TARGET_FILE:win32_close_window>
  --product $<TARGET_FILE:corvane_e2e_product>
  --library-crc32 ${CORVANE_LIBRARY_CRC32_VALUE}
  --install-dir ${_wine_prefix}/drive_c/corvane
  --launcher-install-dir ${CORVANE_INSTALL_DIR}
  --settings-file ${_wine_prefix}/drive_c/corvane-ftp.ini
  --http-port ${CORVANE_SERVICE_PORT}
  --ftp-port ${CORVANE_FTP_PORT})
add_test(NAME e2e.launcher_under_wine
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_test.py
                 --launcher $<TARGET_FILE:corvane_launcher>
                 --shipped-launcher $<TARGET_FILE:corvane_launcher_shipped>
                 --signed-launcher $<TARGET_FILE:corvane_launcher_signed>
                 --resilient-launcher $<TARGET_FILE:corvane_launcher_resilient>
                 --minisign ${CORVANE_MINISIGN} --secret-key ${CORVANE_E2E_SECRET_KEY}
                 --authenticated-launcher $<TARGET_FILE:corvane_launcher_authenticated>
                 --service-secret-key ${CORVANE_E2E_SERVICE_SECRET_KEY}
                 --delta-launcher $<TARGET_FILE:corvane_launcher_delta> --zstd ${CORVANE_ZSTD}
                 --fleet-launcher $<TARGET_FILE:corvane_launcher_fleet>
                 ${_wine_common_arguments})
# The label puts it in the Wine stage's lane of the build tree's prefix (scripts/test-stages/50-windows.sh).
set_tests_properties(e2e.launcher_under_wine PROPERTIES RESOURCE_LOCK corvane_loopback_ports TIMEOUT 1200
                     LABELS loopback_ports ENVIRONMENT "WINEPREFIX=${_wine_prefix}")

# The launcher as shipped, without the effect journal, from the same libraries: it sets the
# clock for real (Wine refuses) and starts the product. Its own folder keeps its file name,
# and with it the message box caption, the same.
corvane_add_launcher(corvane_launcher_shipped ENTRY main.cpp FOLDER ${CMAKE_CURRENT_BINARY_DIR}/shipped)

# The test-hooks launchers of a signed build (signed.cmake), a delta-updates build (delta.cmake)
# a build with resumed transfers and busy-server retries (resilient.cmake) and an
# authenticated-service build (authenticated.cmake).
corvane_add_signed_launcher(corvane_launcher_signed)
corvane_add_delta_launcher(corvane_launcher_delta)
corvane_add_resilient_launcher(corvane_launcher_resilient)
corvane_add_authenticated_launcher(corvane_launcher_authenticated)
# Fleet reports: the PC named by the install id drawn from Windows' random source.
corvane_add_configured_launcher(corvane_launcher_fleet NAME fleet SETTINGS CORVANE_FLEET_VALUE true)

# The Windows launchers that fetch the files over HTTP (http_files.cmake), against nginx, and
# through Squid, on this machine: the direct fetch, the proxied one served from the cache, and
# release folders side by side, offered by the kit, through the proxy.
corvane_add_http_files_launchers()
find_program(CORVANE_NGINX nginx PATHS /usr/sbin REQUIRED)
find_program(CORVANE_SQUID squid PATHS /usr/sbin REQUIRED)
add_test(NAME e2e.http_files_under_wine
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/http_files_test.py
                 --launcher $<TARGET_FILE:corvane_launcher> ${_wine_common_arguments}
                 ${CORVANE_E2E_HTTP_FILES_ARGUMENTS}
                 HttpFilesTest.test_files_served_by_nginx
                 HttpFilesTest.test_through_the_office_proxy_the_second_launcher_is_served_from_its_cache
                 HttpFilesTest.test_release_folders_side_by_side_through_the_office_proxy)
set_tests_properties(e2e.http_files_under_wine PROPERTIES RESOURCE_LOCK corvane_loopback_ports TIMEOUT 600
                     LABELS loopback_ports ENVIRONMENT "WINEPREFIX=${_wine_prefix}"
                     ENVIRONMENT_MODIFICATION "PATH=path_list_append:/usr/sbin")

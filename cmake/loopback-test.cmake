# Initial cache for the test build: a launcher with the effect journal, talking to servers
# on loopback and installing into a folder inside the build tree.
set(CORVANE_TEST_HOOKS ON CACHE BOOL "")
set(CORVANE_SERVICE_HOST "127.0.0.1" CACHE STRING "")
set(CORVANE_SERVICE_PORT "18080" CACHE STRING "")
set(CORVANE_FTP_HOST "127.0.0.1" CACHE STRING "")
set(CORVANE_FTP_PORT "18021" CACHE STRING "")
set(CORVANE_INSTALL_DIR "${CMAKE_BINARY_DIR}/e2e-root/corvane" CACHE STRING "")
set(CORVANE_SETTINGS_FILE "${CMAKE_BINARY_DIR}/e2e-root/ftp.conf" CACHE STRING "")

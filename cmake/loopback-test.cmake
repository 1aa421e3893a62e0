# Initial cache for the test build: a launcher with the effect journal, talking to servers
# on loopback and installing into a folder inside the build tree.
set(CORVANE_TEST_HOOKS ON CACHE BOOL "")
set(CORVANE_SERVICE_HOST "127.0.0.1" CACHE STRING "")
set(CORVANE_SERVICE_PORT "18080" CACHE STRING "")
set(CORVANE_FTP_HOST "127.0.0.1" CACHE STRING "")
set(CORVANE_FTP_PORT "18021" CACHE STRING "")
set(CORVANE_INSTALL_DIR "${CMAKE_BINARY_DIR}/e2e-root/corvane" CACHE STRING "")
set(CORVANE_SETTINGS_FILE "${CMAKE_BINARY_DIR}/e2e-root/ftp.conf" CACHE STRING "")
# Short bounds, so that the scenarios with servers that trickle or stall end within seconds.
set(CORVANE_CONNECT_TIMEOUT_MS "2000" CACHE STRING "")
set(CORVANE_HTTP_REQUEST_TIMEOUT_MS "3000" CACHE STRING "")
set(CORVANE_FTP_REPLY_TIMEOUT_MS "2000" CACHE STRING "")
set(CORVANE_FTP_DATA_STALL_TIMEOUT_MS "2000" CACHE STRING "")
set(CORVANE_FTP_DATA_FLOOR_BYTES_PER_SECOND "1024" CACHE STRING "")
set(CORVANE_FTP_DATA_FLOOR_WINDOW_MS "2000" CACHE STRING "")
set(CORVANE_FTP_TRANSFER_TIMEOUT_MS "10000" CACHE STRING "")
# Well above what an update over loopback takes, well below what a server that holds each
# step near its own bound takes.
set(CORVANE_UPDATE_PHASE_BUDGET_MS "8000" CACHE STRING "")

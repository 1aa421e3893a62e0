# Values fixed into the launcher at build time. The shipped program reads no overrides:
# a deployment (or a test build) sets them when it configures the build.

if(WIN32)
  set(_corvane_default_install_dir "c:\\corvane")
else()
  set(_corvane_default_install_dir "/opt/corvane")
endif()

set(CORVANE_SERVICE_HOST "updates.corvane.example" CACHE STRING "Host of the update web service")
set(CORVANE_SERVICE_PORT "80" CACHE STRING "TCP port of the update web service")
set(CORVANE_FTP_HOST "ftp.corvane.example" CACHE STRING "Host of the update FTP server")
set(CORVANE_FTP_PORT "21" CACHE STRING "TCP port of the update FTP server")
set(CORVANE_INSTALL_DIR "${_corvane_default_install_dir}" CACHE STRING
    "Folder of the installed product; the staging folder is its 'temp' subfolder")
set(CORVANE_LIBRARY_CRC32 "" CACHE STRING
    "CRC-32 of the client library published on the update FTP server (corvane-publish crc32 prints it)")
if(WIN32)
  set(_corvane_default_settings "c:\\corvane\\corvane-ftp.ini")
else()
  set(_corvane_default_settings "/etc/corvane/ftp.conf")
endif()
set(CORVANE_SETTINGS_FILE "${_corvane_default_settings}" CACHE STRING
    "File holding the FTP password setting (one line: password=...)")
set(CORVANE_LAUNCHER_NAME "Atualizador" CACHE STRING "Output file name of the launcher, without extension")
option(CORVANE_TEST_HOOKS "Build the launcher with the effect journal for outside tests" OFF)
option(CORVANE_BUSY_SERVER_RETRIES
       "Try the update FTP server again, after 1 to 5 s and up to CORVANE_BUSY_SERVER_TRIES tries a file, when it turns the launcher away as busy" OFF)
option(CORVANE_RESUME_TRANSFERS
       "Keep what arrived of a cut update transfer and go on from there at the next start (FTP REST)" OFF)
option(CORVANE_FLEET
       "Name the PC in the update request by a random install id kept in the install folder (corvane.id)" OFF)
option(CORVANE_DELTA_UPDATES
       "Ask the update FTP folder first for a zstd patch made against the installed copy of each file, and fetch the whole file only when there is none or it does not hold" OFF)
# What a patch may ask of a delta-updates launcher, in MiB: its decoder window spans the
# installed copy and the result, and the result is one update file.
set(CORVANE_DELTA_MAX_MB "256" CACHE STRING
    "Largest window and result a delta patch may declare, in MiB; a larger one is refused before anything is allocated and the whole file is fetched")
option(CORVANE_DEMO "A loopback demonstration build (scripts/demo.sh): the library checksum may be left out" OFF)
# The locale a Linux launcher given a capability (setcap) reads the clock reply's date by when
# /etc/default/locale names none: such a launcher never takes its caller's LC_ALL, LC_TIME or LANG.
set(CORVANE_LINUX_LOCALE "pt_BR.UTF-8" CACHE STRING
    "Locale a Linux launcher given a capability reads dates by when /etc/default/locale names none")

# Bounds on every wait, in milliseconds unless named otherwise. A slow but working line stays
# well inside them; a server that trickles or stalls is given up on (README, "Time limits").
# CORVANE_SHIPPED_BOUNDS lists each with its shipped figure, whatever this build's cache holds,
# for the launchers of other configurations that must wait as a shipped one does.
set(CORVANE_SHIPPED_BOUNDS "")
macro(corvane_bound name shipped doc)
  set(${name} "${shipped}" CACHE STRING "${doc}")
  list(APPEND CORVANE_SHIPPED_BOUNDS ${name} ${shipped})
endmacro()
corvane_bound(CORVANE_CONNECT_TIMEOUT_MS 15000
    "Longest wait for one TCP connection: the web service, the FTP control and data connections")
corvane_bound(CORVANE_HTTP_REQUEST_TIMEOUT_MS 25000
    "Longest time for one service request as a whole: connecting, sending, the reply's head and body")
corvane_bound(CORVANE_FTP_REPLY_TIMEOUT_MS 30000
    "Longest wait for one FTP reply as a whole, its continuation lines included")
corvane_bound(CORVANE_FTP_DATA_STALL_TIMEOUT_MS 30000
    "Longest time the FTP data connection may stay silent")
corvane_bound(CORVANE_FTP_DATA_FLOOR_BYTES_PER_SECOND 1024
    "Slowest transfer rate accepted, averaged over each floor window")
corvane_bound(CORVANE_FTP_DATA_FLOOR_WINDOW_MS 60000
    "Length of the windows over which the transfer rate is held to its floor")
corvane_bound(CORVANE_FTP_TRANSFER_TIMEOUT_MS 3600000
    "Longest time for the data of one file transfer")
corvane_bound(CORVANE_UPDATE_PHASE_BUDGET_MS 90000
    "Longest time of the update phase, but for file data arriving at the floor rate or faster")
# A count, not a time: with CORVANE_BUSY_SERVER_RETRIES, the connection attempts of one file,
# the first included. Each pause before the next one must also fit into the budget above.
corvane_bound(CORVANE_BUSY_SERVER_TRIES 3
    "With CORVANE_BUSY_SERVER_RETRIES: connection attempts a file may make in all while the update FTP server turns the launcher away as busy (1 to 100)")

# The UTC date of the commit the launcher is built from, so that the same sources give the same
# bytes (string(TIMESTAMP) falls back on SOURCE_DATE_EPOCH, or on today, outside a checkout).
# The launcher never sets the clock to a moment two days or more before it: no server time can
# be that old, and a server whose clock failed may send 30/12/1899.
if(NOT CORVANE_BUILD_DATE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                          git -C ${CMAKE_SOURCE_DIR} log -1 --format=%cd --date=format-local:%Y-%m-%d
                  OUTPUT_VARIABLE CORVANE_BUILD_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT CORVANE_BUILD_DATE)
    string(TIMESTAMP CORVANE_BUILD_DATE "%Y-%m-%d" UTC)
  endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/DeploymentChecks.cmake)

# C string literal bodies: backslashes and quotes escaped.
function(_corvane_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
_corvane_c_string(CORVANE_SERVICE_HOST_C "${CORVANE_SERVICE_HOST}")
_corvane_c_string(CORVANE_FTP_HOST_C "${CORVANE_FTP_HOST}")
_corvane_c_string(CORVANE_INSTALL_DIR_C "${CORVANE_INSTALL_DIR}")
_corvane_c_string(CORVANE_SETTINGS_FILE_C "${CORVANE_SETTINGS_FILE}")
if(WIN32)
  set(CORVANE_PATH_SEPARATOR_C "\\\\")
else()
  set(CORVANE_PATH_SEPARATOR_C "/")
endif()

# Signed updates: the base64 second line of the publisher's minisign public key file. Empty
# (the default), the launcher checks each update by its CRC-32 only; set, it also fetches each
# file's .minisig and installs nothing whose signature does not hold.
set(CORVANE_UPDATE_PUBLIC_KEY "" CACHE STRING
    "minisign public key of the update publisher (second line of minisign.pub); empty: unsigned updates")
# Authenticated service replies: the base64 second line of the service's own minisign public key
# file (an online key on the web server, not the publisher's). Empty (the default), the service
# requests and replies are the plain exchange; set, each request carries a fresh nonce and each
# reply must carry the service's signature over it, the update reply the files' SHA-256 too.
set(CORVANE_SERVICE_PUBLIC_KEY "" CACHE STRING
    "minisign public key of the update web service (second line of its .pub); empty: unsigned replies")
foreach(_corvane_key_setting CORVANE_UPDATE_PUBLIC_KEY CORVANE_SERVICE_PUBLIC_KEY)
  set(_corvane_key "${${_corvane_key_setting}}")
  if(NOT _corvane_key STREQUAL "" AND NOT _corvane_key MATCHES "^RW[QRST][A-Za-z0-9+/]+$")
    message(FATAL_ERROR "${_corvane_key_setting} must be the second line of a minisign public key file "
                        "(56 base64 characters starting with RW), not '${_corvane_key}'")
  endif()
  string(LENGTH "${_corvane_key}" _corvane_key_length)
  if(NOT _corvane_key_length EQUAL 0 AND NOT _corvane_key_length EQUAL 56)
    message(FATAL_ERROR "${_corvane_key_setting} must be 56 base64 characters long")
  endif()
endforeach()

# Where the update files come from: the update FTP server (ftp, the default), or a web server,
# cache or CDN over HTTP (http) under CORVANE_FILE_BASE_URL, through CORVANE_HTTP_PROXY. The
# launcher reads CORVANE_FILE_BASE_URL_VALUE and CORVANE_HTTP_PROXY_VALUE, empty in an ftp build
# whatever the cache holds.
set(CORVANE_FILE_TRANSPORT "ftp" CACHE STRING "Where the update files come from: ftp or http")
set(CORVANE_FILE_BASE_URL "" CACHE STRING
    "With CORVANE_FILE_TRANSPORT=http: the folder the files are fetched from, such as http://files.example.com.br/corvane/")
set(CORVANE_HTTP_PROXY "" CACHE STRING
    "With CORVANE_FILE_TRANSPORT=http: the proxy, empty (direct), host:port, or system")
if(CORVANE_FILE_TRANSPORT STREQUAL "ftp")
  set(CORVANE_FILE_BASE_URL_VALUE "")
  set(CORVANE_HTTP_PROXY_VALUE "")
elseif(CORVANE_FILE_TRANSPORT STREQUAL "http")
  # An http: URL whose path ends in "/", without a query, a fragment or a user's name: the host,
  # the port and the path are read again, strictly, by the launcher.
  if(NOT CORVANE_FILE_BASE_URL MATCHES "^[Hh][Tt][Tt][Pp]://[A-Za-z0-9.:_~-]+(/[A-Za-z0-9._~!$&'()*+,;=:@%/-]*)?/$")
    message(FATAL_ERROR "CORVANE_FILE_BASE_URL must be an http: URL of a folder, its path ending in '/' "
                        "(such as http://files.example.com.br/corvane/), not '${CORVANE_FILE_BASE_URL}'")
  endif()
  if(NOT CORVANE_HTTP_PROXY STREQUAL "" AND NOT CORVANE_HTTP_PROXY STREQUAL "system" AND
     NOT CORVANE_HTTP_PROXY MATCHES "^([A-Za-z0-9._-]+|\\[[0-9A-Fa-f:.]+\\]):[1-9][0-9]*$")
    message(FATAL_ERROR "CORVANE_HTTP_PROXY must be empty, host:port or system, not '${CORVANE_HTTP_PROXY}'")
  endif()
  set(CORVANE_FILE_BASE_URL_VALUE "${CORVANE_FILE_BASE_URL}")
  set(CORVANE_HTTP_PROXY_VALUE "${CORVANE_HTTP_PROXY}")
else()
  message(FATAL_ERROR "CORVANE_FILE_TRANSPORT must be ftp or http, not '${CORVANE_FILE_TRANSPORT}'")
endif()

# The features behind an option, as the C++ literals build_config.h.in takes (<OPTION>_VALUE).
foreach(_corvane_option CORVANE_BUSY_SERVER_RETRIES CORVANE_RESUME_TRANSFERS CORVANE_DELTA_UPDATES CORVANE_FLEET)
  if(${_corvane_option})
    set(${_corvane_option}_VALUE true)
  else()
    set(${_corvane_option}_VALUE false)
  endif()
endforeach()

set(CORVANE_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.h.in" "${CORVANE_GENERATED_DIR}/build_config.h" @ONLY)

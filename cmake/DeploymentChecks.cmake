# Refuses a deployment value that would build a launcher which cannot work as deployed.
# Included by DeploymentSettings.cmake; each refusal stops the configure with its reason.

function(_corvane_refuse variable reason)
  message(FATAL_ERROR "${variable} ${reason}, not '${${variable}}'")
endfunction()

# A whole number written in decimal without a leading zero, no larger than limit (itself
# written that way). Compared as text, so no length overflows.
function(_corvane_decimal_at_most out value limit)
  string(LENGTH "${value}" value_length)
  string(LENGTH "${limit}" limit_length)
  if(NOT value MATCHES "^(0|[1-9][0-9]*)$" OR value_length GREATER limit_length)
    set(${out} FALSE PARENT_SCOPE)
  elseif(value_length EQUAL limit_length AND value STRGREATER limit)
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

foreach(_host CORVANE_SERVICE_HOST CORVANE_FTP_HOST)
  if(${_host} STREQUAL "" OR ${_host} MATCHES "[ \t\r\n]")
    _corvane_refuse(${_host} "must be a host name or IPv4 address without blanks")
  endif()
endforeach()

foreach(_port CORVANE_SERVICE_PORT CORVANE_FTP_PORT)
  _corvane_decimal_at_most(_fits "${${_port}}" 65535)
  if(NOT _fits OR ${_port} STREQUAL "0")
    _corvane_refuse(${_port} "must be a TCP port from 1 to 65535, in decimal without a leading zero")
  endif()
endforeach()

if(CORVANE_LIBRARY_CRC32 STREQUAL "")
  if(NOT CORVANE_TEST_HOOKS AND NOT CORVANE_DEMO)
    message(FATAL_ERROR "CORVANE_LIBRARY_CRC32 is not set: give the CRC-32 of the libmySQL.dll "
                        "published on the update FTP server (corvane-publish crc32 prints it); "
                        "without it no library is ever installed")
  endif()
  set(CORVANE_LIBRARY_CRC32_VALUE "0x00000000")
elseif(CORVANE_LIBRARY_CRC32 MATCHES "^0[xX]0*([0-9a-fA-F]+)$")
  string(LENGTH "${CMAKE_MATCH_1}" _digits)
  if(_digits GREATER 8)
    _corvane_refuse(CORVANE_LIBRARY_CRC32 "must fit in 32 bits")
  endif()
  set(CORVANE_LIBRARY_CRC32_VALUE "${CORVANE_LIBRARY_CRC32}")
else()
  _corvane_decimal_at_most(_fits "${CORVANE_LIBRARY_CRC32}" 4294967295)
  if(NOT _fits)
    if(CORVANE_LIBRARY_CRC32 MATCHES "^[0-9]+$" AND NOT CORVANE_LIBRARY_CRC32 MATCHES "^0.")
      _corvane_refuse(CORVANE_LIBRARY_CRC32 "must fit in 32 bits")
    endif()
    _corvane_refuse(CORVANE_LIBRARY_CRC32
                    "must be hexadecimal behind 0x, or decimal without a leading zero")
  endif()
  set(CORVANE_LIBRARY_CRC32_VALUE "${CORVANE_LIBRARY_CRC32}")
endif()

foreach(_bound CORVANE_CONNECT_TIMEOUT_MS CORVANE_HTTP_REQUEST_TIMEOUT_MS CORVANE_FTP_REPLY_TIMEOUT_MS
               CORVANE_FTP_DATA_STALL_TIMEOUT_MS CORVANE_FTP_DATA_FLOOR_WINDOW_MS
               CORVANE_FTP_TRANSFER_TIMEOUT_MS CORVANE_FTP_DATA_FLOOR_BYTES_PER_SECOND
               CORVANE_UPDATE_PHASE_BUDGET_MS)
  _corvane_decimal_at_most(_fits "${${_bound}}" 2147483647)
  if(NOT _fits OR ${_bound} STREQUAL "0")
    _corvane_refuse(${_bound} "must be a whole number from 1 to 2147483647, in decimal")
  endif()
endforeach()

_corvane_decimal_at_most(_fits "${CORVANE_BUSY_SERVER_TRIES}" 100)
if(NOT _fits OR CORVANE_BUSY_SERVER_TRIES STREQUAL "0")
  _corvane_refuse(CORVANE_BUSY_SERVER_TRIES "must be a whole number of tries from 1 to 100, in decimal")
endif()

# The cap in MiB, turned into bytes in the header: 2048 MiB is the most a 32-bit launcher could
# ever map, and a zstd window of 2 GiB the decoder's own limit.
_corvane_decimal_at_most(_fits "${CORVANE_DELTA_MAX_MB}" 2048)
if(NOT _fits OR CORVANE_DELTA_MAX_MB STREQUAL "0")
  _corvane_refuse(CORVANE_DELTA_MAX_MB "must be a whole number of MiB from 1 to 2048, in decimal")
endif()

# The build date as year, month and day for the header, without leading zeros.
if(NOT CORVANE_BUILD_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  _corvane_refuse(CORVANE_BUILD_DATE "must be a date written YYYY-MM-DD")
endif()
set(_year "${CMAKE_MATCH_1}")
set(_month "${CMAKE_MATCH_2}")
set(_day "${CMAKE_MATCH_3}")
math(EXPR CORVANE_BUILD_YEAR "${_year}")
string(REGEX REPLACE "^0" "" CORVANE_BUILD_MONTH "${_month}")
string(REGEX REPLACE "^0" "" CORVANE_BUILD_DAY "${_day}")
if(CORVANE_BUILD_YEAR LESS 1900 OR CORVANE_BUILD_MONTH LESS 1 OR CORVANE_BUILD_MONTH GREATER 12 OR
   CORVANE_BUILD_DAY LESS 1 OR CORVANE_BUILD_DAY GREATER 31)
  _corvane_refuse(CORVANE_BUILD_DATE "must be a date written YYYY-MM-DD")
endif()

# A locale name as newlocale takes one: never a path, never empty (which names the caller's).
if(NOT CORVANE_LINUX_LOCALE MATCHES "^[A-Za-z0-9_.@-]+$")
  _corvane_refuse(CORVANE_LINUX_LOCALE "must be a locale name such as pt_BR.UTF-8 (letters, digits and _.@-)")
endif()

/*
 * Translates errno values and getaddrinfo results into Winsock error numbers. The errno side
 * searches a table and falls back to one general code; the resolver side uses a switch and hands
 * EAI_SYSTEM over to the table, so both give the same number for the same system error.
 */
#include "platform/posix/socket_errors.h"

#include <netdb.h>

#include <cerrno>

#include "platform/socket.h"

namespace corvane::platform::posix {

namespace {

struct ErrnoMapping {
  int error_number;
  int socket_error;
};

constexpr ErrnoMapping kErrnoMappings[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},       {EPERM, 10013},
    {EFAULT, 10014},       {EINVAL, 10022},          {EMFILE, 10024},       {ENFILE, 10024},
    {EAGAIN, 10035},       {EINPROGRESS, 10036},     {EALREADY, 10037},     {ENOTSOCK, 10038},
    {EMSGSIZE, 10040},     {EPROTONOSUPPORT, 10043}, {EOPNOTSUPP, 10045},   {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},     {ENETUNREACH, 10051},
    {ENETRESET, 10052},    {ECONNABORTED, 10053},    {ECONNRESET, 10054},   {ENOBUFS, 10055},
    {ENOMEM, 10055},       {EISCONN, 10056},         {ENOTCONN, 10057},     {EPIPE, 10058},
    {ESHUTDOWN, 10058},    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061}, {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

constexpr int kSystemCallFailure = 10107;

}  // namespace

int SocketErrorFromErrno(int error_number) {
  // POSIX lets the two values differ, and the table lists only EAGAIN.
  if (error_number == EWOULDBLOCK) error_number = EAGAIN;
  for (const ErrnoMapping& mapping : kErrnoMappings) {
    if (mapping.error_number == error_number) return mapping.socket_error;
  }
  return kSystemCallFailure;
}

int SocketErrorFromResolver(int resolver_error, int errno_after_call) {
  switch (resolver_error) {
    case EAI_NONAME:
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return kSocketHostNotFound;
    case EAI_AGAIN:
      return 11002;
    case EAI_FAIL:
      return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return kSocketNoData;
#endif
    // The same number as ENOMEM has in the table; EAI_FAMILY likewise matches EAFNOSUPPORT.
    case EAI_MEMORY:
      return 10055;
    case EAI_FAMILY:
      return 10047;
    case EAI_SYSTEM:
      return SocketErrorFromErrno(errno_after_call);
    default:
      return kSocketHostNotFound;
  }
}

}  // namespace corvane::platform::posix

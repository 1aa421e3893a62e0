// Short descriptions of the socket error numbers (Winsock numbering), shared by every build.
#include <string>

#include "platform/socket.h"

namespace corvane::platform {

namespace {

struct SocketErrorText {
  int code;
  // Points at a string literal, so it stays valid for the life of the process.
  const char* text;
};

// The lookup stops at the first match, so each number may appear once; the order has no effect on
// the result. Each SocketErrorCode value has a row here, and one added there without a row would
// get the fallback text.
constexpr SocketErrorText kSocketErrorTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Buffer fault."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10040, "Message too long."},
    {10043, "Protocol not supported."},
    {10045, "Operation not supported on socket."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10107, "System call failure."},
    {11001, "Host not found."},
    {11002, "Non-authoritative response: Host not found."},
    {11003, "Non-recoverable error."},
    {11004, "Valid name, no data record of requested type."},
};

}  // namespace

// Linear search that copies the matching text into a new string: 10054 gives "Connection reset by
// peer.", while 10070 has no row and falls through to the last line.
std::string SocketErrorDescription(int code) {
  for (const SocketErrorText& entry : kSocketErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  // An unlisted code, 0 and negatives included, still yields a text, so callers building an
  // exception from it need no check of their own.
  return "Unknown socket error.";
}

}  // namespace corvane::platform

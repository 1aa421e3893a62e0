// System error numbers of the POSIX socket calls, translated to the Winsock numbering that
// every socket failure text carries.
#pragma once

namespace corvane::platform::posix {

// errno of connect, send, recv, poll and the like.
int SocketErrorFromErrno(int error_number);
// Result of getaddrinfo (EAI_*); EAI_SYSTEM reads errno_after_call.
int SocketErrorFromResolver(int resolver_error, int errno_after_call);

}  // namespace corvane::platform::posix

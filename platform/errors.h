// Failures raised by the platform's operations and by the launcher's own code. Each carries
// the message text that the guards of the run sequence see; nothing else reads them.
#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that does not convert: "'%s' is not a valid integer value" and the like.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A property set out of its range, e.g. "TProgressBar property out of range".
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// A socket operation failed: "Socket Error # <code>\r\n<description>". Codes use the
// Winsock numbering on every platform (10061 refused, 11001 host not found, ...).
class ESocketError : public Exception {
 public:
  ESocketError(int code, const std::string& description);
  int Code() const { return code_; }

 private:
  int code_;
};

// The peer closed the connection where more was expected.
class EConnClosedGracefully : public Exception {
 public:
  EConnClosedGracefully() : Exception("Connection Closed Gracefully.") {}
};

// A wait for data ran past its limit.
class EReadTimeout : public Exception {
 public:
  EReadTimeout() : Exception("Read Timeout") {}
};

// A reply line longer than the line limit.
class EMaxLineLength : public Exception {
 public:
  EMaxLineLength() : Exception("Max line length exceeded.") {}
};

// A server answered with a code (HTTP status, FTP reply code) that the step does not accept.
class EProtocolError : public Exception {
 public:
  EProtocolError(int code, const std::string& message) : Exception(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// A file could not be created or replaced; the message names the path and the reason.
class EFileCreateError : public Exception {
 public:
  using Exception::Exception;
};

// Any other file failure while writing a staged file.
class EFileError : public Exception {
 public:
  using Exception::Exception;
};

// A fetched update file whose signature does not hold; the message names the file and the check.
class ESignatureError : public Exception {
 public:
  using Exception::Exception;
};

// A service reply that does not count in a launcher with a service key: unsigned, signed by
// another key or over another request, or an update reply without the files' SHA-256.
class EServiceReplyError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace corvane

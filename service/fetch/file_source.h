// Where the update files come from. Each source sets up its own exchange for one file (an FTP
// session, an HTTP request with its redirects and its proxy) and hands the body to the one
// fetch that stages every file (file_fetch.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "service/fetch/resumed_transfer.h"
#include "service/fetch/transfer_watch.h"

namespace corvane::service {

// What a source answers when asked for a file, before any of its body moves.
struct FileAnswer {
  enum class Kind {
    kBody,         // the body follows: StartBody, then Receive until it ends
    kAbsent,       // the source holds no such file
    kStagedWhole,  // the staged bytes offered are the whole file already; no body follows
    kDropStaged,   // the staged bytes offered belong to no file the source gives now: ask again
                   // without them
  };
  Kind kind = Kind::kBody;
  // The whole file's size as the source declares it, when it does.
  std::optional<std::int64_t> size = std::nullopt;
  // Whether the body ends at that size whatever the peer sends (HTTP's Content-Length), rather
  // than only telling it (FTP's SIZE, which the fetch never holds the data to).
  bool size_frames_body = false;
  // The body goes on from this many of the staged bytes offered; 0: the whole file.
  std::uint64_t resumed_at = 0;
  // Whether a record of the answer lets a later start go on from what arrives, and with which
  // validator (empty for a source whose size is all it gives).
  bool recordable = false;
  std::string validator = {};
};

// One piece of the body that Receive gave.
struct BodyPiece {
  std::size_t arrived = 0;    // bytes off the wire, for the floor rate; 0: the peer closed
  std::size_t delivered = 0;  // the file's bytes of them, put into the room given
  bool ended = false;         // the body is whole by its framing
};

class FileSource {
 public:
  virtual ~FileSource() = default;

  // Asks for remote_name, offering staged bytes to go on from (length 0: none). Sends nothing
  // that makes the body move. Raises the source's failures.
  virtual FileAnswer Ask(const std::string& remote_name, const StagedPart& staged, const FetchTime& time) = 0;

  // Starts the body of the answer just given; time is the fetch's.
  virtual void StartBody(const FetchTime& time) = 0;

  // Receives the next bytes of the body into room (capacity at least 1), waiting at most wait.
  virtual BodyPiece Receive(char* room, std::size_t capacity, std::chrono::milliseconds wait) = 0;

  // After the peer closed before the body's end by its framing: whether the body counts as
  // whole (a body that runs until the close, a chunked body past its last chunk).
  virtual bool WholeAtClose() const = 0;

  // After the body has ended: what the exchange still needs (FTP's final reply).
  virtual void EndBody() = 0;

  // After a failure anywhere in the body: closes what carries it, so that no connection
  // outlives its transfer. Never raises.
  virtual void DropBody() = 0;
};

}  // namespace corvane::service

// Where the body of an update file goes: its staged file, written in blocks as the data
// arrives, whatever source brings it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/filesystem.h"
#include "service/fetch/file_limits.h"

namespace corvane::service {

// OnWork(mode, bytes of the file so far), after each complete block.
using WorkHandler = std::function<void(TWorkMode, std::int32_t)>;

// Raises Exception "Data longer than <largest> bytes, the most a file may hold".
[[noreturn]] void RaiseLongerThan(std::int64_t largest);

// A count of bytes as a progress count: a signed 32-bit count, held at its largest.
std::int32_t ProgressCount(std::int64_t bytes);

// The staged file of one transfer. Made with staged_length 0 it creates the file, or cuts one
// already there, never through a link at its name (platform::File::CreateExclusive); with a
// staged_length above 0 the body goes after that many staged bytes of the launcher's own
// (platform::File::OpenToAppend), and they count as received.
//
// The bytes are held until a block of kFileBlock is full; then on_work is told the count of the
// file's bytes so far and the block is written. More than largest bytes in all fail the
// transfer (RaiseLongerThan) before any of them is written.
//
// What a failure leaves, whatever the source, is Keep's, which the fetch calls on its way out:
// the whole blocks written before it, as the plain exchange keeps them; and, in a fetch that a
// later start may go on from (keep_every_byte), the bytes of the block still being filled too,
// so that nothing that arrived is fetched twice. A later start that goes on from staged bytes
// takes them up; any other deletes them before its fetch, and the checksum never takes them for
// the file.
class StagedSink {
 public:
  StagedSink(const std::string& path, std::uint64_t staged_length, std::int64_t largest, WorkHandler on_work,
             bool keep_every_byte = false);
  StagedSink(const StagedSink&) = delete;
  StagedSink& operator=(const StagedSink&) = delete;

  // Room for the next bytes, straight into the block: at least one byte. Commit(n) then takes n
  // of them.
  char* Room() { return block_.get() + held_; }
  std::size_t RoomSize() const { return kFileBlock - held_; }
  void Commit(std::size_t bytes);

  // Copies bytes in, block by block.
  void Add(std::string_view bytes);

  // The file's bytes so far, the staged ones included.
  std::int64_t Count() const { return count_; }

  // Writes what is held of the last block, once the data has ended.
  void Flush();
  // Flushes and closes the file; EFileError when it cannot be closed.
  void Finish();
  // After a failure: closes the file with what it keeps (above); never raises.
  void Keep();

 private:
  std::string path_;
  platform::File file_;
  std::int64_t largest_;
  WorkHandler on_work_;
  bool keep_every_byte_;
  std::unique_ptr<char[]> block_;
  std::size_t held_ = 0;
  std::int64_t count_;
};

}  // namespace corvane::service

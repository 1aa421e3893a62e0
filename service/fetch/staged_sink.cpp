/*
 * Collects a file's bytes in one memory block and writes the block to the staged file each time it
 * fills. Add, or a caller filling Room directly, ends in Commit, which does the counting, the cap
 * check and the writing. Success ends in Finish, and failure in Keep.
 */
#include "service/fetch/staged_sink.h"

#include <algorithm>
#include <limits>

#include "platform/errors.h"

namespace corvane::service {

void RaiseLongerThan(std::int64_t largest) {
  throw Exception("Data longer than " + std::to_string(largest) + " bytes, the most a file may hold");
}

// Clamped before the cast, so 3,000,000,000 bytes are reported as 2,147,483,647 and not as a
// negative count.
std::int32_t ProgressCount(std::int64_t bytes) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
}

StagedSink::StagedSink(const std::string& path, std::uint64_t staged_length, std::int64_t largest,
                       WorkHandler on_work, bool keep_every_byte)
    : path_(path),
      file_(staged_length > 0 ? platform::File::OpenToAppend(path) : platform::File::CreateExclusive(path)),
      largest_(largest),
      on_work_(std::move(on_work)),
      keep_every_byte_(keep_every_byte),
      block_(std::make_unique<char[]>(kFileBlock)),
      count_(static_cast<std::int64_t>(staged_length)) {}

void StagedSink::Commit(std::size_t bytes) {
  held_ += bytes;
  count_ += static_cast<std::int64_t>(bytes);
  if (count_ > largest_) {
    // Nothing past the cap is kept.
    held_ -= static_cast<std::size_t>(std::min<std::int64_t>(count_ - largest_, static_cast<std::int64_t>(held_)));
    RaiseLongerThan(largest_);
  }
  if (held_ == kFileBlock) {
    if (on_work_) on_work_(TWorkMode::wmRead, ProgressCount(count_));
    file_.WriteAll(block_.get(), held_);
    held_ = 0;
  }
}

void StagedSink::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    // RoomSize is never zero here, since Commit empties a full block; otherwise the loop would not
    // advance.
    const std::size_t taken = std::min(bytes.size(), RoomSize());
    std::copy_n(bytes.data(), taken, Room());
    bytes.remove_prefix(taken);
    Commit(taken);
  }
}

void StagedSink::Flush() {
  if (held_ > 0) file_.WriteAll(block_.get(), held_);
  held_ = 0;
}

void StagedSink::Finish() {
  Flush();
  if (!file_.Close()) throw EFileError("Cannot close file \"" + path_ + "\"");
}

void StagedSink::Keep() {
  if (keep_every_byte_) {
    try {
      Flush();
    } catch (...) {
      // What could not be written is lost with the failure already under way.
    }
  }
  held_ = 0;
  file_.Close();
}

}  // namespace corvane::service

// Parts of the file layer common to every platform; the system calls are in posix/ and win32/.
#include "platform/filesystem.h"

#include <algorithm>
#include <utility>

namespace corvane::platform {

File::~File() { Close(); }

// The exchange leaves other at kInvalid, so just one File holds the handle for its destructor to
// close.
File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalid)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The handle held so far goes first, since the next line overwrites the only record of it.
    Close();
    handle_ = std::exchange(other.handle_, kInvalid);
    path_ = std::move(other.path_);
  }
  return *this;
}

void DeleteIfExists(const std::string& path) {
  if (FileExists(path) || IsLink(path)) DeleteFile(path);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t max_bytes, FileOwner owner,
                                         ReadFailure* failure) {
  File file = File::OpenForReading(path, owner);
  return ReadWholeFile(file, max_bytes, failure);
}

std::optional<std::string> ReadWholeFile(File& file, std::size_t max_bytes, ReadFailure* failure) {
  const auto fail = [failure](ReadFailure why) {
    if (failure != nullptr) *failure = why;
    return std::nullopt;
  };
  const std::int64_t size = file.Size();
  if (size < 0) return fail(ReadFailure::kUnreadable);
  // A size of -1 was turned away above; cast to unsigned it would be huge and be reported as
  // kTooLarge.
  if (static_cast<std::uint64_t>(size) > max_bytes) return fail(ReadFailure::kTooLarge);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t filled = 0;
  // A read may deliver less than was asked for, so the loop goes on from filled.
  while (filled < bytes.size()) {
    // Read takes a 32-bit length, so a larger remainder is asked for in pieces of 1 GiB. Without
    // the cap a remainder of exactly 4 GiB would narrow to 0 and look like the end of the file.
    constexpr std::size_t kLargestRead = std::size_t{1} << 30;
    std::uint32_t got = 0;
    if (!file.Read(bytes.data() + filled, static_cast<std::uint32_t>(std::min(bytes.size() - filled, kLargestRead)),
                   got)) {
      return fail(ReadFailure::kUnreadable);
    }
    if (got == 0) break;  // a file that shrank meanwhile is read as it now is
    filled += got;
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace corvane::platform

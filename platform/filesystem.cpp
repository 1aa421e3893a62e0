// Parts of the file layer common to every platform; the system calls are in posix/ and win32/.
#include "platform/filesystem.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/held_folder_system.h"

namespace corvane::platform {

File::~File() { Close(); }

// The source is left with kInvalid, so its destructor does not close the handle that now belongs
// here.
File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalid)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the very handle it is meant to keep.
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kInvalid);
    path_ = std::move(other.path_);
  }
  return *this;
}

namespace {

// The holds alive, the latest last.
std::vector<const HeldFolder*>& Holds() {
  static std::vector<const HeldFolder*> holds;
  return holds;
}

}  // namespace

HeldFolder::HeldFolder(std::string folder) : folder_(std::move(folder)) {
  status_ = held_folder_system::Open(folder_, handle_, open_error_);
  // A failed open is still registered below, so Containing can return a hold that has no handle;
  // -1 tells the destructor there is nothing to close.
  if (status_ != Status::kHeld) handle_ = -1;
  Holds().push_back(this);
}

HeldFolder::~HeldFolder() {
  std::vector<const HeldFolder*>& holds = Holds();
  // The list keeps bare addresses, so an entry must go before its object does.
  holds.erase(std::find(holds.begin(), holds.end(), this));
  if (handle_ != -1) held_folder_system::Close(handle_);
}

const HeldFolder* HeldFolder::Containing(const std::string& path, std::string& name) {
  const std::vector<const HeldFolder*>& holds = Holds();
  // Newest first: when two holds name the same folder, the later one answers.
  for (auto hold = holds.rbegin(); hold != holds.rend(); ++hold) {
    const std::string& folder = (*hold)->folder_;
    // The length test leaves room for a separator and at least one character of name. With folder
    // "/a/b", "/a/b/c" gives "c", while "/a/bc/d" fails because index 4 holds 'c'; "/a/b/c/d"
    // fails below, as only direct children count.
    if (path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
        held_folder_system::IsSeparator(path[folder.size()])) {
      std::string rest = path.substr(folder.size() + 1);
      if (std::none_of(rest.begin(), rest.end(), held_folder_system::IsSeparator)) {
        name = std::move(rest);
        return *hold;
      }
    }
  }
  return nullptr;
}

bool InstallFileCopy(const std::string& source, const std::string& destination) {
  File file = File::OpenForReading(source, FileOwner::kLauncher);
  return file.IsOpen() && InstallFileCopy(file, destination);
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes) {
  const std::string fresh = path + ".new";
  try {
    File file = File::CreateExclusive(fresh);
    file.WriteAll(bytes.data(), bytes.size());
    // Closing comes before the rename, and a failure of either falls through to the removal of the
    // new file.
    if (file.Close() && RenameOver(fresh, path)) return true;
  } catch (const Exception&) {
    // Reported by the result, as the rest of this layer does.
  }
  // The File has left its scope here, even after a throw, so its handle is closed before the
  // delete.
  DeleteIfExists(fresh);
  return false;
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
  // The reason is written on failure only; after a success the caller's variable keeps its old
  // value.
  const auto fail = [failure](ReadFailure why) {
    if (failure != nullptr) *failure = why;
    return std::nullopt;
  };
  const std::int64_t size = file.Size();
  if (size < 0) return fail(ReadFailure::kUnreadable);
  // A file of exactly max_bytes is accepted. The cast is sound because negative sizes have already
  // returned.
  if (static_cast<std::uint64_t>(size) > max_bytes) return fail(ReadFailure::kTooLarge);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // Read counts in 32 bits, so the cap keeps the cast from truncating; 3 GiB takes at least
    // three rounds.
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

// Files and folders on POSIX systems.
//
// The launcher's file rules come from a system where a file can carry a read-only attribute
// that even an administrator's open for writing respects. Here root ignores permission bits,
// so a regular file without any write permission bit is treated as read-only explicitly.

#include "platform/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/held_folder_system.h"

namespace corvane::platform {
namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kInstalledFileMode = 0755;
constexpr mode_t kCreatedFolderMode = 0755;
constexpr mode_t kCreatedFileMode = 0644;

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

bool IsReadOnly(const struct stat& info) { return S_ISREG(info.st_mode) && (info.st_mode & kAnyWriteBit) == 0; }

// A regular file that belongs to owner, as the open descriptor shows it.
bool BelongsTo(const struct stat& info, FileOwner owner) {
  if (!S_ISREG(info.st_mode)) return false;
  if (owner == FileOwner::kAnyone) return true;
  return info.st_nlink == 1 && (owner == FileOwner::kOneName || info.st_uid == ::geteuid());
}

// The open flag for a file that must belong to owner: only anyone's file is reached through a
// link at its name.
int NoFollowFlag(FileOwner owner) { return owner == FileOwner::kAnyone ? 0 : O_NOFOLLOW; }

// Where an operation on path takes place: relative to the held folder path lies in, by its
// name there, or else by the whole path. error: the system's code for a path in a folder that
// could not be held, where nothing is done.
struct Place {
  int folder = AT_FDCWD;
  std::string name;
  int error = 0;
};

Place Locate(const std::string& path) {
  Place place;
  const HeldFolder* hold = HeldFolder::Containing(path, place.name);
  if (hold == nullptr) {
    place.name = path;
  } else if (hold->status() != HeldFolder::Status::kHeld) {
    place.error = hold->open_error() != 0 ? hold->open_error() : ENOENT;
  } else {
    place.folder = static_cast<int>(hold->native_handle());
  }
  return place;
}

// Opens path without waiting for a pipe's other end (O_NONBLOCK), and keeps the descriptor only
// when it is a regular file that belongs to owner; blocking reads and writes from there on.
// Leaves errno set on failure (EINVAL for an entry of the wrong kind or owner).
int OpenRegular(const std::string& path, int flags, FileOwner owner) {
  const Place place = Locate(path);
  if (place.error != 0) {
    errno = place.error;
    return -1;
  }
  const int fd = ::openat(place.folder, place.name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat info;
  int error = EINVAL;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (BelongsTo(info, owner) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
    return fd;
  }
  ::close(fd);
  errno = error;
  return -1;
}

// Creates name in folder only when no entry has it, never through a link, and keeps it only
// as a regular file of one link: a second name made for it meanwhile fails the call (EMLINK).
// Leaves errno set on failure.
int CreateNew(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          kCreatedFileMode);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1) return fd;
  ::close(fd);
  errno = EMLINK;
  return -1;
}

// Writes every byte, retrying partial writes and interruptions. Leaves errno set on failure.
bool WriteFully(int fd, const void* buffer, std::size_t length) {
  const char* next = static_cast<const char*>(buffer);
  while (length > 0) {
    ssize_t written = ::write(fd, next, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    next += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies source from its start into target_fd.
bool CopyContent(File& source, int target_fd) {
  if (!source.Rewind()) return false;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    std::uint32_t got = 0;
    if (!source.Read(chunk.data(), static_cast<std::uint32_t>(chunk.size()), got)) return false;
    if (got == 0) return true;
    if (!WriteFully(target_fd, chunk.data(), got)) return false;
  }
}

// A name of this process's own beside name, in name's folder, made new there (CreateNew) and
// opened; -1 with errno set when none could be made.
int CreateTemporaryBeside(const Place& place, std::string& temporary) {
  static unsigned counter = 0;
  const std::string::size_type slash = place.name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : place.name.substr(0, slash + 1);
  const std::string stem = folder + "." + place.name.substr(folder.size()) + "." + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = stem + std::to_string(counter++);
    const int fd = CreateNew(place.folder, temporary);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Best effort: the rename itself has already happened.
void SyncFolderOf(const Place& place) {
  if (place.folder != AT_FDCWD) {
    ::fsync(place.folder);
    return;
  }
  int fd = ::open(FolderOf(place.name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over: it is no longer closed here.
  int Release() { return std::exchange(fd_, -1); }
  // Closes now and reports whether the close succeeded.
  bool CloseNow() {
    int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

namespace held_folder_system {

HeldFolder::Status Open(const std::string& folder, std::intptr_t& handle, int& error) {
  struct stat info;
  if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    error = ELOOP;
    return HeldFolder::Status::kLink;
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return error == ELOOP ? HeldFolder::Status::kLink : HeldFolder::Status::kUnavailable;
  }
  handle = fd;
  return HeldFolder::Status::kHeld;
}

void Close(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

bool IsSeparator(char c) { return c == '/'; }

}  // namespace held_folder_system

bool DirectoryExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string& path) {
  const Place place = Locate(path);
  struct stat info;
  return place.error == 0 && ::fstatat(place.folder, place.name.c_str(), &info, 0) == 0 && !S_ISDIR(info.st_mode);
}

bool CreateDir(const std::string& path) { return ::mkdir(path.c_str(), kCreatedFolderMode) == 0; }

bool DeleteFile(const std::string& path) {
  const Place place = Locate(path);
  return place.error == 0 && ::unlinkat(place.folder, place.name.c_str(), 0) == 0;
}

bool IsLink(const std::string& path) {
  const Place place = Locate(path);
  struct stat info;
  return place.error == 0 && ::fstatat(place.folder, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(info.st_mode);
}

bool RenameOver(const std::string& from, const std::string& to) {
  const Place source = Locate(from);
  const Place target = Locate(to);
  if (source.error != 0 || target.error != 0 ||
      ::renameat(source.folder, source.name.c_str(), target.folder, target.name.c_str()) != 0) {
    return false;
  }
  SyncFolderOf(target);
  return true;
}

bool InstallFileCopy(File& source, const std::string& destination) {
  const Place place = Locate(destination);
  if (place.error != 0 || !source.IsOpen()) return false;
  std::string temporary;
  FileDescriptor temp_fd(CreateTemporaryBeside(place, temporary));
  if (!temp_fd.valid()) return false;

  bool ok = CopyContent(source, temp_fd.get()) && ::fchmod(temp_fd.get(), kInstalledFileMode) == 0 &&
            ::fsync(temp_fd.get()) == 0;
  ok = temp_fd.CloseNow() && ok;
  ok = ok && ::renameat(place.folder, temporary.c_str(), place.folder, place.name.c_str()) == 0;
  if (!ok) {
    ::unlinkat(place.folder, temporary.c_str(), 0);
    return false;
  }
  SyncFolderOf(place);
  return true;
}

File File::OpenExistingShared(const std::string& path, FileOwner owner) {
  File file;
  int fd = OpenRegular(path, O_RDWR | NoFollowFlag(owner), owner);
  if (fd < 0) return file;
  struct stat info;
  if (::fstat(fd, &info) != 0 || IsReadOnly(info)) {
    ::close(fd);
    return file;
  }
  file.handle_ = fd;
  file.path_ = path;
  return file;
}

File File::OpenForReading(const std::string& path, FileOwner owner) {
  File file;
  const int fd = OpenRegular(path, O_RDONLY | O_NOFOLLOW, owner);
  if (fd < 0) return file;
  file.handle_ = fd;
  file.path_ = path;
  return file;
}

File File::CreateExclusive(const std::string& path) {
  const Place place = Locate(path);
  int error = place.error;
  if (error == 0) {
    struct stat info;
    if (::fstatat(place.folder, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (IsReadOnly(info)) {
        error = EACCES;
      } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
      } else {
        ::unlinkat(place.folder, place.name.c_str(), 0);  // the entry itself, a link included
      }
    }
  }
  if (error == 0) {
    const int fd = CreateNew(place.folder, place.name);
    if (fd >= 0) {
      File file;
      file.handle_ = fd;
      file.path_ = path;
      return file;
    }
    error = errno;
  }
  throw EFileCreateError("Cannot create file \"" + path + "\". " + ErrnoText(error));
}

File File::OpenToAppend(const std::string& path) {
  const int fd = OpenRegular(path, O_WRONLY | O_APPEND | O_NOFOLLOW, FileOwner::kLauncher);
  if (fd < 0) throw EFileCreateError("Cannot open file \"" + path + "\". " + ErrnoText(errno));
  File file;
  file.handle_ = fd;
  file.path_ = path;
  return file;
}

bool File::IsPrivateToOwner() const {
  struct stat info;
  return IsOpen() && ::fstat(static_cast<int>(handle_), &info) == 0 && BelongsTo(info, FileOwner::kLauncher) &&
         (info.st_mode & (S_IRGRP | S_IROTH)) == 0;
}

bool File::Rewind() { return IsOpen() && ::lseek(static_cast<int>(handle_), 0, SEEK_SET) == 0; }

std::int64_t File::Size() const {
  struct stat info;
  if (!IsOpen() || ::fstat(static_cast<int>(handle_), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool File::Read(void* buffer, std::uint32_t length, std::uint32_t& bytes_read) {
  bytes_read = 0;
  if (!IsOpen()) return false;
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), buffer, length);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes_read = static_cast<std::uint32_t>(got);
    return true;
  }
}

void File::WriteAll(const void* buffer, std::size_t length) {
  if (!IsOpen()) throw EFileError("Cannot write file \"" + path_ + "\". " + ErrnoText(EBADF));
  if (!WriteFully(static_cast<int>(handle_), buffer, length)) {
    throw EFileError("Cannot write file \"" + path_ + "\". " + ErrnoText(errno));
  }
}

bool File::Close() {
  if (!IsOpen()) return false;
  int fd = static_cast<int>(std::exchange(handle_, kInvalid));
  return ::close(fd) == 0;
}

}  // namespace corvane::platform

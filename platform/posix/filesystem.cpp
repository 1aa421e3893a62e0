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

// Opens path without waiting for a pipe's other end (O_NONBLOCK), and keeps the descriptor only
// when it is a regular file that belongs to owner; blocking reads and writes from there on.
// Leaves errno set on failure (EINVAL for an entry of the wrong kind or owner).
int OpenRegular(const std::string& path, int flags, FileOwner owner) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

// Copies the rest of source_fd into target_fd.
bool CopyContent(int source_fd, int target_fd) {
  std::vector<char> chunk(1 << 16);
  for (;;) {
    ssize_t got = ::read(source_fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!WriteFully(target_fd, chunk.data(), static_cast<std::size_t>(got))) return false;
  }
}

std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // Best effort: the rename itself has already happened.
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

bool DirectoryExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool CreateDir(const std::string& path) { return ::mkdir(path.c_str(), kCreatedFolderMode) == 0; }

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool IsLink(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool InstallFileCopy(const std::string& source, const std::string& destination) {
  FileDescriptor source_fd(OpenRegular(source, O_RDONLY | O_NOFOLLOW, FileOwner::kAnyone));
  if (!source_fd.valid()) return false;

  const std::string folder = FolderOf(destination);
  std::string temp_path = folder + "/." + NameOf(destination) + ".XXXXXX";
  FileDescriptor temp_fd(::mkostemp(temp_path.data(), O_CLOEXEC));
  if (!temp_fd.valid()) return false;

  bool ok = CopyContent(source_fd.get(), temp_fd.get()) &&
            ::fchmod(temp_fd.get(), kInstalledFileMode) == 0 && ::fsync(temp_fd.get()) == 0;
  ok = temp_fd.CloseNow() && ok;
  ok = ok && ::rename(temp_path.c_str(), destination.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_path.c_str());
    return false;
  }
  SyncFolder(folder);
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

namespace {

// Opens a new file under a name no one else has, in path's folder: O_EXCL with O_NOFOLLOW
// creates it or fails, whatever was planted there. Leaves errno set on failure.
int CreateFreshSibling(const std::string& path, std::string& fresh_path) {
  static unsigned counter = 0;
  const std::string stem = FolderOf(path) + "/." + NameOf(path) + "." + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    fresh_path = stem + std::to_string(counter++);
    const int fd = ::open(fresh_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          kCreatedFileMode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

File File::CreateExclusive(const std::string& path) {
  struct stat info;
  int error = 0;
  if (::lstat(path.c_str(), &info) == 0 && IsReadOnly(info)) {
    error = EACCES;
  } else {
    // Renamed into place at once, so that the file stands at path from here on as if made
    // there; the rename replaces a link at path instead of following it.
    std::string fresh_path;
    FileDescriptor fd(CreateFreshSibling(path, fresh_path));
    if (fd.valid()) {
      if (::rename(fresh_path.c_str(), path.c_str()) == 0) {
        File file;
        file.handle_ = fd.Release();
        file.path_ = path;
        return file;
      }
      error = errno;
      ::unlink(fresh_path.c_str());
    } else {
      error = errno;
    }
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

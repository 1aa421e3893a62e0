// Files and folders on Windows.

#include "platform/filesystem.h"

#include <string>
#include <utility>

#include "platform/errors.h"
#include "platform/win32/windows_internal.h"

namespace corvane::platform {
namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string FolderOf(const std::string& path) {
  std::string::size_type separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return ".";
  // "c:\name" lives in "c:\", not in the drive-relative "c:".
  if (separator == 0 || (separator == 2 && path[1] == ':')) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

// The system refuses write access to a file with the read-only attribute; Wine run by root
// does not, so the attribute is checked here as well.
bool HasReadOnlyAttribute(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The open flag for a file that must belong to owner: only anyone's file is reached through a
// reparse point at its name.
DWORD NoFollowFlag(FileOwner owner) { return owner == FileOwner::kAnyone ? 0 : FILE_FLAG_OPEN_REPARSE_POINT; }

// Whether the open handle is a plain file on a disk, no pipe, device, folder or reparse point
// itself, that belongs to owner. Leaves the last error set when not.
bool BelongsTo(HANDLE handle, FileOwner owner) {
  if (::GetFileType(handle) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(handle, &information)) return false;
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
        (owner == FileOwner::kAnyone || information.nNumberOfLinks == 1)) {
      return true;
    }
  }
  ::SetLastError(ERROR_CANT_ACCESS_FILE);
  return false;
}

// Keeps handle only when it is a plain file on a disk that belongs to owner (BelongsTo);
// closes it otherwise. Leaves the last error set on failure.
HANDLE KeepWhenRegular(HANDLE handle, FileOwner owner) {
  if (handle == INVALID_HANDLE_VALUE || BelongsTo(handle, owner)) return handle;
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  ::SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// Removes a file that this module made, also when the copy gave it a read-only attribute.
void RemoveTemporary(const std::string& path) {
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileA(path.c_str());
}

}  // namespace

bool DirectoryExists(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CreateDir(const std::string& path) { return ::CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool DeleteFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

// The attributes of the entry itself: the system does not follow a reparse point for them.
bool IsLink(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool InstallFileCopy(const std::string& source, const std::string& destination) {
  // The copy below would follow a reparse point at source.
  if (!File::OpenForReading(source).IsOpen()) return false;
  const std::string folder = FolderOf(destination);
  char temp_path[MAX_PATH + 1] = {};
  // Creates an empty file with a name of its own in the destination's folder, so that the
  // final rename never crosses volumes.
  if (::GetTempFileNameA(folder.c_str(), "cvn", 0, temp_path) == 0) return false;
  bool ok = ::CopyFileA(source.c_str(), temp_path, FALSE) != 0 &&
            ::MoveFileExA(temp_path, destination.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) RemoveTemporary(temp_path);
  return ok;
}

File File::OpenExistingShared(const std::string& path, FileOwner owner) {
  File file;
  if (HasReadOnlyAttribute(path)) return file;
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | NoFollowFlag(owner), nullptr);
  handle = KeepWhenRegular(handle, owner);
  if (handle == INVALID_HANDLE_VALUE) return file;
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  file.path_ = path;
  return file;
}

File File::OpenForReading(const std::string& path, FileOwner owner) {
  File file;
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  handle = KeepWhenRegular(handle, owner);
  if (handle == INVALID_HANDLE_VALUE) return file;
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  file.path_ = path;
  return file;
}

namespace {

// Opens or creates the entry at path itself, never what a reparse point there names, and cuts
// it to zero length only once it has proved to be a plain file: a reparse point planted there
// is neither followed nor changed. Leaves the last error set on failure.
HANDLE CreateWithoutFollowing(const std::string& path) {
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION information;
  DWORD error = NO_ERROR;
  if (!::GetFileInformationByHandle(handle, &information)) {
    error = ::GetLastError();
  } else if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    error = ERROR_CANT_ACCESS_FILE;
  } else if (!::SetEndOfFile(handle)) {
    error = ::GetLastError();
  }
  if (error == NO_ERROR) return handle;
  ::CloseHandle(handle);
  ::SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

File File::CreateExclusive(const std::string& path) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_ACCESS_DENIED;
  if (!HasReadOnlyAttribute(path)) {
    handle = CreateWithoutFollowing(path);
    error = ::GetLastError();
  }
  if (handle == INVALID_HANDLE_VALUE) {
    throw EFileCreateError("Cannot create file \"" + path + "\". " + win32::SystemErrorText(error));
  }
  File file;
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  file.path_ = path;
  return file;
}

File File::OpenToAppend(const std::string& path) {
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  handle = KeepWhenRegular(handle, FileOwner::kLauncher);
  DWORD error = ::GetLastError();
  if (handle != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER end{};
    if (::SetFilePointerEx(handle, end, nullptr, FILE_END)) {
      File file;
      file.handle_ = reinterpret_cast<std::intptr_t>(handle);
      file.path_ = path;
      return file;
    }
    error = ::GetLastError();
    ::CloseHandle(handle);
  }
  throw EFileCreateError("Cannot open file \"" + path + "\". " + win32::SystemErrorText(error));
}

bool File::IsPrivateToOwner() const { return IsOpen() && BelongsTo(AsHandle(handle_), FileOwner::kLauncher); }

std::int64_t File::Size() const {
  if (!IsOpen()) return -1;
  DWORD high = 0;
  ::SetLastError(NO_ERROR);
  DWORD low = ::GetFileSize(AsHandle(handle_), &high);
  if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

bool File::Read(void* buffer, std::uint32_t length, std::uint32_t& bytes_read) {
  bytes_read = 0;
  if (!IsOpen()) return false;
  DWORD got = 0;
  if (!::ReadFile(AsHandle(handle_), buffer, length, &got, nullptr)) return false;
  bytes_read = got;
  return true;
}

void File::WriteAll(const void* buffer, std::size_t length) {
  if (!IsOpen()) {
    throw EFileError("Cannot write file \"" + path_ + "\". " +
                     win32::SystemErrorText(ERROR_INVALID_HANDLE));
  }
  constexpr std::size_t kLargestRequest = 1u << 30;
  const char* next = static_cast<const char*>(buffer);
  while (length > 0) {
    DWORD request = static_cast<DWORD>(length < kLargestRequest ? length : kLargestRequest);
    DWORD written = 0;
    if (!::WriteFile(AsHandle(handle_), next, request, &written, nullptr) || written == 0) {
      DWORD error = ::GetLastError();
      throw EFileError("Cannot write file \"" + path_ + "\". " +
                       win32::SystemErrorText(error == NO_ERROR ? ERROR_WRITE_FAULT : error));
    }
    next += written;
    length -= written;
  }
}

bool File::Close() {
  if (!IsOpen()) return false;
  HANDLE handle = AsHandle(std::exchange(handle_, kInvalid));
  return ::CloseHandle(handle) != 0;
}

}  // namespace corvane::platform

// Files and folders on Windows.

#include "platform/filesystem.h"

#include <string>
#include <utility>

#include "platform/errors.h"
#include "platform/held_folder_system.h"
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

// False, with the last error set, for a path in a folder that could not be held: nothing is
// done there.
bool PlaceAllowed(const std::string& path) {
  std::string name;
  const HeldFolder* hold = HeldFolder::Containing(path, name);
  if (hold == nullptr || hold->status() == HeldFolder::Status::kHeld) return true;
  ::SetLastError(hold->open_error() != 0 ? static_cast<DWORD>(hold->open_error()) : ERROR_PATH_NOT_FOUND);
  return false;
}

struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const FileIdentity&) const = default;
};

bool IdentityOf(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return false;
  identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  return true;
}

// The identity of the entry at path itself, opened afresh without following a reparse point.
bool IdentityAt(const std::string& path, FileIdentity& identity) {
  HANDLE handle = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(handle, identity);
  ::CloseHandle(handle);
  return known;
}

// Whether the file open as handle is the one path names, in the folder held for it: the name
// and the held folder, each opened afresh, are the same file and folder as the handles.
bool SitsInItsHeldFolder(HANDLE handle, const std::string& path) {
  std::string name;
  const HeldFolder* hold = HeldFolder::Containing(path, name);
  if (hold == nullptr) return true;
  FileIdentity created, named, held, folder;
  return hold->status() == HeldFolder::Status::kHeld && IdentityOf(handle, created) && IdentityAt(path, named) &&
         created == named && IdentityOf(AsHandle(hold->native_handle()), held) &&
         IdentityAt(hold->folder(), folder) && held == folder;
}

// Creates path only when no entry has it (CREATE_NEW), never through a reparse point, and keeps
// it only as a plain file of one link in the folder held for it. Leaves the last error set on
// failure.
HANDLE CreateNew(const std::string& path, DWORD access) {
  HANDLE handle = ::CreateFileA(path.c_str(), access, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  if (BelongsTo(handle, FileOwner::kLauncher) && SitsInItsHeldFolder(handle, path)) return handle;
  ::CloseHandle(handle);
  ::SetLastError(ERROR_CANT_ACCESS_FILE);
  return INVALID_HANDLE_VALUE;
}

std::string BesideName(const std::string& folder, const std::string& name) {
  const bool ends_in_separator = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  return ends_in_separator ? folder + name : folder + "\\" + name;
}

}  // namespace

namespace held_folder_system {

HeldFolder::Status Open(const std::string& folder, std::intptr_t& handle, int& error) {
  const DWORD attributes = ::GetFileAttributesA(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = ERROR_CANT_ACCESS_FILE;
    return HeldFolder::Status::kLink;
  }
  // Without FILE_SHARE_DELETE: no one renames, removes or replaces the folder while it is held.
  HANDLE opened = ::CreateFileA(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(::GetLastError());
    return HeldFolder::Status::kUnavailable;
  }
  BY_HANDLE_FILE_INFORMATION information;
  HeldFolder::Status status = HeldFolder::Status::kHeld;
  if (!::GetFileInformationByHandle(opened, &information)) {
    error = static_cast<int>(::GetLastError());
    status = HeldFolder::Status::kUnavailable;
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = ERROR_CANT_ACCESS_FILE;
    status = HeldFolder::Status::kLink;
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ERROR_DIRECTORY;
    status = HeldFolder::Status::kUnavailable;
  }
  if (status != HeldFolder::Status::kHeld) {
    ::CloseHandle(opened);
    return status;
  }
  handle = reinterpret_cast<std::intptr_t>(opened);
  return status;
}

void Close(std::intptr_t handle) { ::CloseHandle(AsHandle(handle)); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace held_folder_system

bool DirectoryExists(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::string& path) {
  if (!PlaceAllowed(path)) return false;
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CreateDir(const std::string& path) { return ::CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool DeleteFile(const std::string& path) { return PlaceAllowed(path) && ::DeleteFileA(path.c_str()) != 0; }

// The attributes of the entry itself: the system does not follow a reparse point for them.
bool IsLink(const std::string& path) {
  if (!PlaceAllowed(path)) return false;
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool RenameOver(const std::string& from, const std::string& to) {
  return PlaceAllowed(from) && PlaceAllowed(to) &&
         ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool InstallFileCopy(File& source, const std::string& destination) {
  if (!source.IsOpen() || !source.Rewind() || !PlaceAllowed(destination)) return false;
  // A name of this process's own, made new in the destination's folder, so that the final
  // rename never crosses volumes.
  static unsigned counter = 0;
  const std::string folder = FolderOf(destination);
  std::string temp_path;
  HANDLE temp = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && temp == INVALID_HANDLE_VALUE; ++attempt) {
    temp_path = BesideName(folder, "~cvn" + std::to_string(::GetCurrentProcessId()) + "-" +
                                       std::to_string(counter++) + ".tmp");
    temp = CreateNew(temp_path, GENERIC_WRITE);
    if (temp == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (temp == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  char chunk[1 << 16];
  for (;;) {
    std::uint32_t got = 0;
    DWORD written = 0;
    if (!source.Read(chunk, sizeof chunk, got)) ok = false;
    if (!ok || got == 0) break;
    if (!::WriteFile(temp, chunk, got, &written, nullptr) || written != got) {
      ok = false;
      break;
    }
  }
  ok = ::FlushFileBuffers(temp) != 0 && ok;
  ok = ::CloseHandle(temp) != 0 && ok;
  ok = ok && ::MoveFileExA(temp_path.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) RemoveTemporary(temp_path);
  return ok;
}

File File::OpenExistingShared(const std::string& path, FileOwner owner) {
  File file;
  if (!PlaceAllowed(path) || HasReadOnlyAttribute(path)) return file;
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
  if (!PlaceAllowed(path)) return file;
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  handle = KeepWhenRegular(handle, owner);
  if (handle == INVALID_HANDLE_VALUE) return file;
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  file.path_ = path;
  return file;
}

File File::CreateExclusive(const std::string& path) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_ACCESS_DENIED;
  if (!PlaceAllowed(path)) {
    error = ::GetLastError();
  } else if (!HasReadOnlyAttribute(path)) {
    // The entry itself goes first: a file, a link to one, or a junction (never what it names).
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::DeleteFileA(path.c_str());
      } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::RemoveDirectoryA(path.c_str());
      }
    }
    handle = CreateNew(path, GENERIC_READ | GENERIC_WRITE);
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
  HANDLE handle = !PlaceAllowed(path) ? INVALID_HANDLE_VALUE : ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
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

bool File::Rewind() {
  LARGE_INTEGER start{};
  return IsOpen() && ::SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN) != 0;
}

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

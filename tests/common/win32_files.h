// Files for the Windows tests through the system's own calls: a fresh folder under the
// system's temporary folder, removed with its files (read-only ones too) afterwards.
#pragma once

#include <string>

#include "platform/win32/windows_internal.h"

namespace corvane::testing {

// Gives a Windows test a scratch folder that lives as long as the object, and free helpers that
// write, read and count files by full path, such as operator/ builds. The constructor creates the
// folder; the destructor walks it depth first and removes it. Copying is deleted because two
// objects would otherwise remove the same folder.
class Win32TempFolder {
 public:
  Win32TempFolder() {
    char base[MAX_PATH + 1] = {};
    ::GetTempPathA(sizeof base, base);
    // CreateDirectoryA fails on a name that exists, so counting up from the process id ends at a
    // folder that is new and empty.
    for (unsigned n = ::GetCurrentProcessId();; ++n) {
      path_ = std::string(base) + "corvane-test-" + std::to_string(n);
      if (::CreateDirectoryA(path_.c_str(), nullptr)) break;
    }
  }
  ~Win32TempFolder() { RemoveTree(path_); }
  Win32TempFolder(const Win32TempFolder&) = delete;
  Win32TempFolder& operator=(const Win32TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  static void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::string name = entry.cFileName;
        // Here continue goes on to FindNextFileA in the loop's condition. Without this skip, "."
        // would recurse into the same folder again.
        if (name == "." || name == "..") continue;
        std::string path = folder + "\\" + name;
        ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // These attributes were taken by the search, so resetting them on disk just before does
        // not hide a folder here.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(path);
        } else {
          ::DeleteFileA(path.c_str());
        }
      } while (::FindNextFileA(search, &entry));
      ::FindClose(search);
    }
    ::RemoveDirectoryA(folder.c_str());
  }

  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

inline std::string ReadBytes(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // The marker keeps a failed open apart from an empty file, which gives "".
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  ::CloseHandle(file);
  return bytes;
}

// Names of the entries of folder, "." and ".." left out.
inline int CountEntries(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    std::string name = entry.cFileName;
    if (name != "." && name != "..") ++count;
  } while (::FindNextFileA(search, &entry));
  ::FindClose(search);
  return count;
}

}  // namespace corvane::testing

// Files and folders as the launcher uses them. Operations report by result unless noted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::platform {

bool DirectoryExists(const std::string& path);  // true only for an existing folder
bool FileExists(const std::string& path);       // true only for an existing file, never a folder
bool CreateDir(const std::string& path);        // one folder level
// Deletes the file, or the link itself when path is a link: never what a link names.
bool DeleteFile(const std::string& path);
// True when path itself is a symbolic link, a junction or another reparse point, whatever it
// names and also when that is missing. The launcher deletes such an entry, never writes
// through it, and refuses a folder of its own that is one.
bool IsLink(const std::string& path);

// Whether a file holding a secret may be read; false for a missing file. What is checked
// differs by system:
// - POSIX: false when the file's group or others have read permission (its mode bits).
// - Windows: true for any existing file: its access list is not examined; keeping it private
//   is left to the access list of the folder the deployment puts it in.
bool IsPrivateToOwner(const std::string& path);

// Installs a verified file: copies source to a temporary file in the destination's folder,
// then renames it over destination in one step. On any failure destination is left as it
// was and the temporary file is removed. On POSIX the installed file is executable.
bool InstallFileCopy(const std::string& source, const std::string& destination);

// An open file. Move-only; closes on destruction.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading and writing, letting others read and write it too.
  // Fails (invalid File) for a folder, a missing file, or a read-only file (on POSIX: one
  // without any write permission bit).
  static File OpenExistingShared(const std::string& path);

  // Creates the file, or cuts an existing one to zero length, for reading and writing with
  // no sharing. Raises EFileCreateError naming the path and the system's reason. A link at
  // path is never followed: on POSIX the file is made under a fresh name of its own and
  // renamed over whatever path names; on Windows a reparse point there fails the call.
  static File CreateExclusive(const std::string& path);

  // Opens an existing regular file for writing at its end, with no sharing; never follows a
  // symbolic link. Raises EFileCreateError naming the path and the system's reason.
  static File OpenToAppend(const std::string& path);

  bool IsOpen() const { return handle_ != kInvalid; }
  // Size in bytes, or -1 when it cannot be obtained.
  std::int64_t Size() const;
  // One read request from the current position; bytes_read receives what was delivered.
  bool Read(void* buffer, std::uint32_t length, std::uint32_t& bytes_read);
  // Writes every byte or raises EFileError naming the path.
  void WriteAll(const void* buffer, std::size_t length);
  bool Close();

 private:
  static constexpr std::intptr_t kInvalid = -1;
  std::intptr_t handle_ = kInvalid;
  std::string path_;
};

}  // namespace corvane::platform

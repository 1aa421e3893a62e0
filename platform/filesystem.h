// Files and folders as the launcher uses them. Operations report by result unless noted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

bool DirectoryExists(const std::string& path);  // true only for an existing folder
bool FileExists(const std::string& path);       // true only for an existing file, never a folder
bool CreateDir(const std::string& path);        // one folder level
// Deletes the file, or the link itself when path is a link: never what a link names.
bool DeleteFile(const std::string& path);
// DeleteFile when a file or a link stands at path; anything else (a folder, nothing) is left.
void DeleteIfExists(const std::string& path);
// True when path itself is a symbolic link, a junction or another reparse point, whatever it
// names and also when that is missing. The launcher deletes such an entry, never writes
// through it, and refuses a folder of its own that is one.
bool IsLink(const std::string& path);


// Whom a file must belong to for the launcher to use it.
enum class FileOwner {
  kAnyone,
  // The launcher itself, for what it staged: a file with exactly one link, so that no other
  // name reaches its bytes, and on POSIX owned by the process's user. A file someone else put
  // at a staged name is never read, gone on from or written to.
  kLauncher,
  // A file that no other name reaches (exactly one link), whoever owns it: what the launcher
  // installed, which another user of the same PC may have installed before. Read so, the
  // installed copy and the signature kept beside it are never another file's second name.
  kOneName,
};

// An open file. Move-only; closes on destruction.
//
// No open follows a symbolic link or other reparse point at path itself, except where noted,
// and none waits: a pipe, a device or any other entry that is no regular file fails the open
// at once instead of blocking until someone opens its other end.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading and writing, letting others read and write it too.
  // Fails (invalid File) for a folder, a missing file, any other entry that is no regular
  // file, or a read-only file (on POSIX: one without any write permission bit). For
  // FileOwner::kAnyone a link at path is followed; for kLauncher it fails the open, as does a
  // file that does not belong to the launcher (the checks of OpenForReading).
  static File OpenExistingShared(const std::string& path, FileOwner owner = FileOwner::kAnyone);

  // Opens an existing regular file for reading only, letting others read and write it too.
  // Fails (invalid File) for a missing file, a link, a folder or any other entry that is no
  // regular file, and for a file that does not belong to owner.
  static File OpenForReading(const std::string& path, FileOwner owner = FileOwner::kAnyone);

  // Creates the file new, for reading and writing with no sharing, in place of whatever stood
  // at path: that entry is removed first (a link itself, never what it names; a file with the
  // read-only attribute or no write permission bit is refused), then the file is created only
  // if the name is free (O_CREAT|O_EXCL|O_NOFOLLOW, CREATE_NEW) and kept only with exactly one
  // link. Anything planted at the name meanwhile fails the call instead of being written
  // through. Raises EFileCreateError naming the path and the system's reason.
  static File CreateExclusive(const std::string& path);

  // Opens an existing regular file of the launcher's own (FileOwner::kLauncher) for writing at
  // its end, with no sharing. Raises EFileCreateError naming the path and the system's reason,
  // also for a link or a file that is not the launcher's own.
  static File OpenToAppend(const std::string& path);

  bool IsOpen() const { return handle_ != kInvalid; }
  // Whether the open file is readable by the process's user alone, through this one name: a
  // file with exactly one link and, on POSIX, owned by the process's effective user with no
  // read permission for its group or others. On Windows its access list is not examined:
  // keeping it private is left to the access list of the folder the deployment puts it in.
  // False for a closed File.
  bool IsPrivateToOwner() const;
  // Size in bytes, or -1 when it cannot be obtained.
  std::int64_t Size() const;
  // Moves the position back to the first byte.
  bool Rewind();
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

// Installs a verified file: copies source to a temporary file made new in the destination's
// folder, then renames it over destination in one step. On any failure destination is left
// as it was and the temporary file is removed. On POSIX the installed file is executable.
// The source is the launcher's own (FileOwner::kLauncher), opened once.
bool InstallFileCopy(const std::string& source, const std::string& destination);
// Gives the file at from the name to in one step, replacing what stood there (a link itself,
// never what it names); both names in one folder. False when it could not, from left as it was.
bool RenameOver(const std::string& from, const std::string& to);

// Gives the file or folder at from the name to in one step, only while nothing stands at to
// (never replacing what does, a link included); the paths as they are, outside any held folder.
// False when it could not, from left as it was.
bool RenameWithoutReplacing(const std::string& from, const std::string& to);

// Writes bytes to path in one step: into a file made new beside it (path + ".new", made as
// File::CreateExclusive makes files), then renamed over it (RenameOver). False when it could
// not, with nothing left beside path and whatever stood at path as it was.
bool WriteFileReplacing(const std::string& path, std::string_view bytes);

// The same from a file already open for reading, copied whole from its start: the file whose
// checksums were taken is the one installed, whatever its name meanwhile names.
bool InstallFileCopy(File& source, const std::string& destination);

// A folder the launcher writes in, opened once and held while this object lives. Every
// operation here on a name directly inside it (a path that is the folder, written as given
// here, a separator and a name) goes through the held folder, never through the folder's path
// again:
// - on POSIX relative to the held descriptor (openat and its kin), so that a folder renamed
//   away and replaced by a link meanwhile takes none of the launcher's files elsewhere;
// - on Windows the held folder can be neither renamed, removed nor replaced while held (it is
//   open without FILE_SHARE_DELETE), and each file created in it is checked to sit in it.
// A folder that could not be held (missing, a link, no folder) stays so for this object's
// life: every operation on a name inside it fails, even when the folder appears later.
// Holds nest per path; the latest one of a path counts. Not for use from several threads.
class HeldFolder {
 public:
  enum class Status {
    kHeld,
    kLink,         // a symbolic link, junction or other reparse point stands at the path
    kUnavailable,  // missing, no folder, or refused by the open
  };

  explicit HeldFolder(std::string folder);
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  Status status() const { return status_; }
  const std::string& folder() const { return folder_; }

  // For the file layer: the hold that path lies directly in, with path's last name; nullptr
  // when path lies in no held folder.
  static const HeldFolder* Containing(const std::string& path, std::string& name);
  // For the file layer: the open folder (a descriptor or a HANDLE), or -1 when not held; and
  // the system's error code for an operation in a folder that could not be held.
  std::intptr_t native_handle() const { return handle_; }
  int open_error() const { return open_error_; }

 private:
  std::string folder_;
  std::intptr_t handle_ = -1;
  int open_error_ = 0;
  Status status_ = Status::kUnavailable;
};

// Why ReadWholeFile gave no bytes.
enum class ReadFailure {
  kUnreadable,  // missing, refused by the open, or a read that failed
  kTooLarge,    // opened, and holds more than the cap
};

// The whole of a file opened as File::OpenForReading opens it, read only when it holds at most
// max_bytes; nullopt when it cannot be opened or read, or holds more, and then failure, when
// given, says which. The size is taken from the open file before anything is allocated, and
// bytes appended meanwhile are not read past it.
std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t max_bytes,
                                         FileOwner owner = FileOwner::kAnyone, ReadFailure* failure = nullptr);
// The same for a file already open and not yet read from; kUnreadable also for a closed File.
std::optional<std::string> ReadWholeFile(File& file, std::size_t max_bytes, ReadFailure* failure = nullptr);

}  // namespace corvane::platform

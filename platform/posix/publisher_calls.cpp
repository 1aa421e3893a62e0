// The calls only the publisher's tool makes, apart from the rest of the platform so that a
// launcher links none of them: in a Windows image even a function the linker drops keeps its
// unwind entry when its object is linked, and the release is kept small.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/filesystem.h"
#include "platform/process.h"

namespace corvane::platform {

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a link at to is refused, and so is any other entry, but
  // for the moment between the look and the rename (rename never replaces a folder that holds
  // files).
  struct stat info;
  if (::lstat(to.c_str(), &info) == 0 || errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace corvane::platform

/*
 * Judges a path, links followed, by its group and other read bits.
 */
#include <sys/stat.h>

#include "platform/filesystem.h"

namespace corvane::platform {

bool IsPrivateToOwner(const std::string& path) {
  struct stat status {};
  // A failed lookup counts as not private.
  if (::stat(path.c_str(), &status) != 0) return false;
  return (status.st_mode & (S_IRGRP | S_IROTH)) == 0;
}

}  // namespace corvane::platform

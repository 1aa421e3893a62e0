// The files corvane-publish reads are the publisher's own, named on its command line: unlike
// the launcher, which reads nothing through a link at a file's name, it follows such links.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace corvane::publish {

// The path with the links in it resolved, to be read with the platform's reads; the path as
// given when it cannot be resolved (a missing file, which the read then reports). The standard
// library resolves POSIX links only: on Windows a file that is a reparse point is not read.
inline std::string ThroughLinks(const std::string& path) {
  if (path.empty()) return path;
  std::error_code unresolved;
  const std::filesystem::path resolved = std::filesystem::canonical(path, unresolved);
  return unresolved ? path : resolved.string();
}

// Writes bytes as the whole of the file at path; false when it cannot, and then the file is
// not left behind.
inline bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out) return true;
  std::remove(path.c_str());
  return false;
}

}  // namespace corvane::publish

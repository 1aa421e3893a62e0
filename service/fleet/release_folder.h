// The release folder an update reply may name, for a launcher with fleet reports: a sixth item,
// after the files' SHA-256 (empty in a reply that carries none), "#,<version>,<checksum>,
// <SHA-256 of corvane.exe>,<SHA-256 of libmySQL.dll>,<folder>". The release's files, their
// patches and signatures then lie in that folder under the update server's: "updates/<folder>/"
// over FTP, "<file base URL><folder>/" over HTTP. A published folder is never changed, so that
// any number of releases can be offered at once and served with long cache lifetimes. Pure code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "components/memo.h"

namespace corvane::service::fleet {

inline constexpr std::size_t kReleaseFolderItem = 5;
inline constexpr std::size_t kLongestReleaseFolder = 64;

// Whether text is a release folder's name: 1 to kLongestReleaseFolder bytes of ASCII letters,
// digits, '.', '_' and '-', and neither "." nor "..".
bool IsReleaseFolder(std::string_view text);

// What an update reply's items say of its release folder.
struct ReleaseFolderItem {
  // False when the reply has a sixth item that is no folder's name (empty included): the reply
  // is then no update reply at all.
  bool valid = true;
  // The folder named; empty when the reply names none (it has five items or fewer).
  std::string folder;
};
ReleaseFolderItem ReadReleaseFolder(const components::TMemo& items);

}  // namespace corvane::service::fleet

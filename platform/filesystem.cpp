// Parts of the file layer common to every platform; the system calls are in posix/ and win32/.
#include "platform/filesystem.h"

#include <utility>

namespace corvane::platform {

File::~File() { Close(); }

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalid)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kInvalid);
    path_ = std::move(other.path_);
  }
  return *this;
}

}  // namespace corvane::platform

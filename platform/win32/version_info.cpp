// The version library's three operations: the system's own.

#include "platform/version_info.h"

#include "platform/win32/windows_internal.h"

namespace corvane::platform {

std::uint32_t GetFileVersionInfoSizeA(const char* path, std::uint32_t* handle) {
  // DWORD is unsigned long, a different type from std::uint32_t, so the caller's pointer cannot be
  // passed straight through; the local also lets handle be null.
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
  if (handle != nullptr) *handle = ignored;
  return size;
}

bool GetFileVersionInfoA(const char* path, std::uint32_t handle, std::uint32_t size, void* buffer) {
  return ::GetFileVersionInfoA(path, handle, size, buffer) != 0;
}

bool VerQueryValueA(const void* block, const char* sub_block, void** value, std::uint32_t* length) {
  UINT value_length = 0;
  // On success value points into block itself, so it holds only as long as that buffer does.
  BOOL found = ::VerQueryValueA(block, sub_block, value, &value_length);
  if (length != nullptr) *length = value_length;
  return found != 0;
}

}  // namespace corvane::platform

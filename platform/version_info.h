// The three operations of the Windows version library that read an executable's version
// resource. On Windows they are the system's own; elsewhere the PE file is read directly.
#pragma once

#include <cstdint>

namespace corvane::platform {

// Bytes needed for the version information of the file, 0 when it has none or cannot be read.
std::uint32_t GetFileVersionInfoSizeA(const char* path, std::uint32_t* handle);

// Fills buffer with the version information; false when it cannot.
bool GetFileVersionInfoA(const char* path, std::uint32_t handle, std::uint32_t size, void* buffer);

// Looks up a value path in a block filled by GetFileVersionInfoA. For a string value,
// *value points to zero-terminated single-byte text (code page 1252) inside the block.
bool VerQueryValueA(const void* block, const char* sub_block, void** value, std::uint32_t* length);

}  // namespace corvane::platform

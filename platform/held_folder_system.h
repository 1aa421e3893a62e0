// The system calls under HeldFolder, one body per platform (posix/filesystem.cpp,
// win32/filesystem.cpp); the register of holds is in filesystem.cpp, once. Private to the
// platform library.
#pragma once

#include <cstdint>
#include <string>

#include "platform/filesystem.h"

namespace corvane::platform::held_folder_system {

// Opens folder itself, never what a link at its name names, as a folder to hold. On success
// handle receives it; otherwise error receives the system's code.
HeldFolder::Status Open(const std::string& folder, std::intptr_t& handle, int& error);
void Close(std::intptr_t handle);

// Whether c separates a folder from a name in this system's paths.
bool IsSeparator(char c);

}  // namespace corvane::platform::held_folder_system

/*
 * Builds a socket failure's message from its number and description, keeping the number.
 */
#include "platform/errors.h"

namespace corvane {

ESocketError::ESocketError(int code, const std::string& description)
    : Exception("Socket Error # " + std::to_string(code) + "\r\n" + description), code_(code) {}

}  // namespace corvane

/*
 * Composes the whole message up front for what(), keeping the number separately for Code().
 */
#include "platform/SocketError.h"

#include <cstring>

SocketError::SocketError(int code, const std::string& call)
    : std::runtime_error("Windows socket error: " + std::string(std::strerror(code)) + " (" +
                         std::to_string(code) + "), on API '" + call + "'"),
      code_(code) {}

#pragma once

#include <stdexcept>
#include <string>

// A failed call of the socket layer, in the words the error box shows:
// "Windows socket error: <system text> (<code>), on API '<call>'".
class SocketError : public std::runtime_error {
  public:
    SocketError(int code, const std::string& call);
    int Code() const { return code_; }

  private:
    int code_;
};

#pragma once

#include <stdexcept>
#include <string>

// A failed load or save of a data file; what() is the text shown in the error box.
class StreamError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;

    static StreamError CannotCreate(const std::string& name) {
        return StreamError("Cannot create file " + name);
    }
    static StreamError CannotOpen(const std::string& name) {
        return StreamError("Cannot open file " + name);
    }
    static StreamError WriteError() { return StreamError("Stream write error"); }
    static StreamError ReadError() { return StreamError("Stream read error"); }
    static StreamError InvalidValue() { return StreamError("Invalid property value"); }
};

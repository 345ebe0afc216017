#pragma once

#include <QString>

// Refuses a second copy of a program for the same user: a lock named after the main window's
// class, in XDG_RUNTIME_DIR (or the temporary folder), held while this object lives.
class SingleInstance {
  public:
    explicit SingleInstance(const QString& windowClass);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    bool IsFirst() const { return first_; }

  private:
    int descriptor_ = -1;
    // Where no lock can be made at all, nothing can tell a second copy: run.
    bool first_ = true;
};

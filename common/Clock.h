#pragma once

#include "common/DateTimeText.h"

// Where the local time comes from, so that tests can set it.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime Now() const = 0;
};

class SystemClock final : public Clock {
  public:
    LocalTime Now() const override;
};

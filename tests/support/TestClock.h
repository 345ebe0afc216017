#pragma once

#include "common/Clock.h"

// A clock that stands still where the test puts it.
class TestClock final : public Clock {
  public:
    LocalTime Now() const override { return now_; }
    void Set(const LocalTime& now) { now_ = now; }

  private:
    LocalTime now_{2026, 12, 15, 9, 5, 7};
};

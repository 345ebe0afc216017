/*
 * One timer waits out the first delay, then restarts itself with the period at each timeout.
 */
#include "client/session/ReminderTicks.h"

#include "platform/Handler.h"

ReminderTicks::ReminderTicks() {
    OnSignal(&timer_, &QTimer::timeout, this, [this] {
        // Restarted before OnTick, so a Stop or Start called from there holds.
        timer_.start(periodMs_);
        if (OnTick) {
            OnTick();
        }
    });
}

void ReminderTicks::Start(int firstMs, int periodMs) {
    periodMs_ = periodMs;
    timer_.start(firstMs);
}

void ReminderTicks::Stop() {
    timer_.stop();
}

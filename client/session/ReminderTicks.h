#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// When the schedule looks for reminders that came due: a first time soon after the log-on,
// then at a steady period, whether or not the server answers meanwhile.
class ReminderTicks : public QObject {
  public:
    ReminderTicks();

    void Start(int firstMs, int periodMs);
    void Stop();
    bool Running() const { return timer_.isActive(); }

    std::function<void()> OnTick;

  private:
    QTimer timer_;
    int periodMs_ = 0;
};

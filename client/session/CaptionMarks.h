#pragma once

#include <QString>
#include <cstddef>

#include "client/session/SessionView.h"

// What the caption carries after its text for as long as it holds: that the call goes in the
// clear, and that a member of the room proves no name. The view is told only when they change.
class CaptionMarks {
  public:
    explicit CaptionMarks(SessionView& view) : view_(view) {}

    // `inTheClear`: a call stands without TLS although this user proves a name;
    // `unprovenMembers`: members of the room this user is in whose name nobody proved.
    void Show(bool inTheClear, std::size_t unprovenMembers);

  private:
    SessionView& view_;
    QString marks_;
};

#pragma once

#include <QString>

#include "client/core/PresenceReply.h"
#include "common/MessageText.h"

// What the session asks of whoever shows it: the main window, or a test.
class SessionView {
  public:
    virtual ~SessionView() = default;
    virtual void ShowOnline(const PresenceReply::OnlineList& list) = 0;
    // The online list is no longer known: no rows as if current, no new-message sign.
    virtual void ClearOnline() = 0;
    virtual void ShowBoard(const MessageText& board) = 0;
    virtual void AppendToTalkBoard(const MessageText& line) = 0;
    virtual void ShowStatus(const QString& text) = 0;
    virtual void ShowHomeCaption() = 0;
    virtual void ShowCallCaption(const MessageText& callee) = 0;
    // The session turned the dial-in choice off (a call of ours stands).
    virtual void ClearDialIn() = 0;
    // An invitation was accepted: the window comes to the front and rings.
    virtual void CallComingIn() = 0;
    virtual void NoticeRefused() = 0;
};

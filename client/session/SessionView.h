#pragma once

#include <QString>
#include <cstdint>
#include <functional>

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
    // What went wrong beside the conversation (a setting that could not be kept), to be shown
    // as an error.
    virtual void ShowError(const QString& text) = 0;
    virtual void ShowHomeCaption() = 0;
    virtual void ShowCallCaption(const MessageText& callee) = 0;
    // The session turned the dial-in choice off (a call of ours stands).
    virtual void ClearDialIn() = 0;
    // An invitation was accepted: the window comes to the front and rings.
    virtual void CallComingIn() = 0;
    virtual void NoticeRefused() = 0;
    // A caller proving no name asks to come in: the user is asked (default no) and `answer`
    // told, true to let the caller in. One question at a time.
    virtual void AskUnprovenCaller(const MessageText& caller, std::function<void(bool)> answer) = 0;
    // A call cannot be made inside TLS to `callee`, whom this user has never seen prove a name:
    // the user is asked (default no) whether to call in the clear, and `answer` told.
    virtual void AskPlainCall(const MessageText& callee, std::function<void(bool)> answer) = 0;
    // What was asked about has gone (the caller, the call): the question goes too, unanswered.
    virtual void WithdrawQuestion() = 0;
    // What the caption carries after its text for as long as it holds (the call is in the
    // clear, a member of the call proves no name); empty for nothing.
    virtual void ShowCaptionMarks(const QString& marks) = 0;
    // Another user offers files: `question` says who, what and where it would go; the user is
    // asked (default no, beside whatever else is asked) and `answer` told, true to receive.
    // `key` tells this question from the others.
    virtual void AskFileOffer(std::uint64_t key, const QString& question,
                              std::function<void(bool)> answer) = 0;
    // The offer asked about under `key` has gone (its sender left): the question goes too.
    virtual void WithdrawFileOffer(std::uint64_t key) = 0;
};

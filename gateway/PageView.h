#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/session/SessionView.h"

// A browser session's view: what the session shows becomes a message to the pages that show
// it, each a JSON object whose "t" says what it is, every text as the session had it (the page
// shows it as text, never as markup). The questions wait here under a number until a page
// answers; the last state is kept for a page that comes back.
class PageView : public SessionView {
  public:
    // The talk board's last lines a returning page gets.
    static constexpr std::size_t KeptLines = 200;

    // Every message for the pages.
    std::function<void(const QJsonObject&)> Send;
    // A message as it goes over the WebSocket.
    static QString Text(const QJsonObject& message);

    // A page answered question `id`; an answer to a question no longer asked does nothing.
    void Answer(std::uint64_t id, bool yes);
    // What a page that comes back is sent first, in order.
    std::vector<QJsonObject> State() const;
    // Where `name`'s row in the last online list says the user is; none when nobody of that
    // name is listed: a page calls only the users it is shown.
    std::optional<std::string> AddressOf(const QString& name) const;

    void ShowOnline(const PresenceReply::OnlineList& list) override;
    void ClearOnline() override;
    void ShowBoard(const MessageText& board) override;
    void AppendToTalkBoard(const MessageText& line) override;
    void ShowStatus(const QString& text) override;
    void ShowError(const QString& text) override;
    void ShowHomeCaption() override;
    void ShowCallCaption(const MessageText& callee) override;
    void ClearDialIn() override;
    void CallComingIn() override;
    void NoticeRefused() override;
    void AskUnprovenCaller(const MessageText& caller, std::function<void(bool)> answer) override;
    void AskPlainCall(const MessageText& callee, std::function<void(bool)> answer) override;
    void WithdrawQuestion() override;
    void ShowCaptionMarks(const QString& marks) override;
    void AskFileOffer(std::uint64_t key, const QString& question,
                      std::function<void(bool)> answer) override;
    void WithdrawFileOffer(std::uint64_t key) override;

  private:
    void Tell(const QJsonObject& message);
    void Ask(const QString& kind, const QString& about, std::function<void(bool)> answer,
             std::optional<std::uint64_t> fileKey);
    void Withdraw(std::uint64_t id);

    struct Question {
        QJsonObject Asked;
        std::function<void(bool)> Answer;
        std::optional<std::uint64_t> FileKey;
    };
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Question> questions_;
    QJsonObject online_;
    QJsonObject caption_;
    QJsonObject marks_;
    std::deque<QJsonObject> lines_;
};

#include "gateway/PageView.h"

#include <QJsonDocument>

#include "platform/GbkText.h"

namespace {

QJsonObject Message(const char* kind) {
    return QJsonObject{{QStringLiteral("t"), QString::fromLatin1(kind)}};
}

QJsonObject WithText(const char* kind, const QString& text) {
    QJsonObject message = Message(kind);
    message.insert(QStringLiteral("text"), text);
    return message;
}

}  // namespace

QString PageView::Text(const QJsonObject& message) {
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void PageView::Tell(const QJsonObject& message) {
    if (Send) {
        Send(message);
    }
}

std::vector<QJsonObject> PageView::State() const {
    std::vector<QJsonObject> state;
    for (const QJsonObject* kept : {&caption_, &marks_, &online_}) {
        if (!kept->isEmpty()) {
            state.push_back(*kept);
        }
    }
    state.insert(state.end(), lines_.begin(), lines_.end());
    for (const auto& [id, question] : questions_) {
        state.push_back(question.Asked);
    }
    return state;
}

std::optional<std::string> PageView::AddressOf(const QString& name) const {
    for (const QJsonValue row : online_.value(QStringLiteral("rows")).toArray()) {
        const QJsonArray fields = row.toArray();
        if (fields.size() > 1 && fields.at(1).toString() == name) {
            return fields.at(0).toString().toStdString();
        }
    }
    return std::nullopt;
}

void PageView::ShowOnline(const PresenceReply::OnlineList& list) {
    QJsonArray rows;
    for (const auto& fields : list.Rows) {
        QJsonArray row;
        for (const MessageText& field : fields) {
            row.append(FromGbk(field));
        }
        rows.append(row);
    }
    online_ = Message("online");
    online_.insert(QStringLiteral("rows"), rows);
    online_.insert(QStringLiteral("newMessage"), list.NewMsg);
    Tell(online_);
}

void PageView::ClearOnline() {
    online_ = Message("online");
    online_.insert(QStringLiteral("rows"), QJsonArray());
    online_.insert(QStringLiteral("newMessage"), false);
    Tell(online_);
}

void PageView::ShowBoard(const MessageText& board) {
    Tell(WithText("board", FromGbk(board)));
}

void PageView::AppendToTalkBoard(const MessageText& line) {
    const QJsonObject message = WithText("line", FromGbk(line));
    lines_.push_back(message);
    if (lines_.size() > KeptLines) {
        lines_.pop_front();
    }
    Tell(message);
}

void PageView::ShowStatus(const QString& text) {
    Tell(WithText("status", text));
}

void PageView::ShowError(const QString& text) {
    Tell(WithText("error", text));
}

void PageView::ShowHomeCaption() {
    caption_ = Message("home");
    Tell(caption_);
}

void PageView::ShowCallCaption(const MessageText& callee) {
    caption_ = WithText("call", FromGbk(callee));
    Tell(caption_);
}

void PageView::ClearDialIn() {
    Tell(Message("dialInCleared"));
}

void PageView::CallComingIn() {
    Tell(Message("ring"));
}

void PageView::NoticeRefused() {
    Tell(Message("refused"));
}

void PageView::Ask(const QString& kind, const QString& about, std::function<void(bool)> answer,
                   std::optional<std::uint64_t> fileKey) {
    const std::uint64_t id = nextId_++;
    QJsonObject asked = Message("ask");
    asked.insert(QStringLiteral("id"), static_cast<qint64>(id));
    asked.insert(QStringLiteral("kind"), kind);
    asked.insert(QStringLiteral("text"), about);
    questions_[id] = Question{asked, std::move(answer), fileKey};
    Tell(asked);
}

void PageView::Answer(std::uint64_t id, bool yes) {
    const auto question = questions_.find(id);
    if (question == questions_.end()) {
        return;
    }
    const std::function<void(bool)> answer = std::move(question->second.Answer);
    questions_.erase(question);
    answer(yes);
}

void PageView::Withdraw(std::uint64_t id) {
    questions_.erase(id);
    QJsonObject withdrawn = Message("withdraw");
    withdrawn.insert(QStringLiteral("id"), static_cast<qint64>(id));
    Tell(withdrawn);
}

void PageView::AskUnprovenCaller(const MessageText& caller, std::function<void(bool)> answer) {
    Ask(QStringLiteral("unprovenCaller"), FromGbk(caller), std::move(answer), std::nullopt);
}

void PageView::AskPlainCall(const MessageText& callee, std::function<void(bool)> answer) {
    Ask(QStringLiteral("plainCall"), FromGbk(callee), std::move(answer), std::nullopt);
}

// One of the call's questions stands at a time.
void PageView::WithdrawQuestion() {
    for (auto question = questions_.begin(); question != questions_.end(); ++question) {
        if (!question->second.FileKey) {
            Withdraw(question->first);
            return;
        }
    }
}

void PageView::ShowCaptionMarks(const QString& marks) {
    marks_ = WithText("marks", marks);
    Tell(marks_);
}

void PageView::AskFileOffer(std::uint64_t key, const QString& question,
                            std::function<void(bool)> answer) {
    Ask(QStringLiteral("fileOffer"), question, std::move(answer), key);
}

void PageView::WithdrawFileOffer(std::uint64_t key) {
    for (auto question = questions_.begin(); question != questions_.end(); ++question) {
        if (question->second.FileKey == key) {
            Withdraw(question->first);
            return;
        }
    }
}

#include "client/session/ConversationHistory.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include "client/core/BoardMessages.h"
#include "platform/GbkText.h"

namespace {

std::string Utf8(const MessageText& gbk) {
    return FromGbk(gbk).toStdString();
}

}  // namespace

ConversationHistory::ConversationHistory(QObject* context,
                                         std::function<void(const QString&)> onTrouble,
                                         SessionConfig& config)
    : context_(context),
      onTrouble_(std::move(onTrouble)),
      config_(config),
      keeping_(config.KeepHistory()) {}

ConversationHistory::~ConversationHistory() = default;

QString ConversationHistory::FileFor(const std::filesystem::path& folder, const MessageText& user,
                                     const std::string& server) {
    return QString::fromStdString(folder.string()) + "/" +
           QString::fromLatin1(QUrl::toPercentEncoding(FromGbk(user))) + "@" +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(server))) + ".db";
}

void ConversationHistory::Start(const MessageText& user, const std::string& server) {
    const std::string fileName = FileFor(config_.HistoryFolder(), user, server).toStdString();
    if (fileName != fileName_) {
        recorder_.reset();
        fileName_ = fileName;
    }
    user_ = user;
}

void ConversationHistory::SetKeeping(bool keep) {
    config_.SetKeepHistory(keep);
    keeping_ = keep;
}

// Opened at the first thing kept, so a run that keeps nothing never touches the disk.
HistoryRecorder& ConversationHistory::Recorder() {
    if (!recorder_) {
        QPointer<QObject> context(context_);
        recorder_ = std::make_unique<HistoryRecorder>(
            fileName_, [context, show = onTrouble_](const std::string& trouble) {
                // The text is decoded into the closure before it is queued, because `trouble` is a
                // reference that may be gone when the event loop runs the call.
                QMetaObject::invokeMethod(
                    context.data(),
                    [context, show, text = FromGbk(trouble)] {
                        if (context && show) {
                            show(text);
                        }
                    },
                    Qt::QueuedConnection);
            });
    }
    return *recorder_;
}

std::int64_t ConversationHistory::NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

void ConversationHistory::BeginCall(const MessageText& peer) {
    peer_ = peer;
    startedMs_ = NowMs();
    // The start time keeps two calls with the same peer apart: "bob" called at 1700000000000 gives
    // "bob@1700000000000".
    thread_ = Utf8(peer) + "@" + std::to_string(startedMs_);
}

void ConversationHistory::EndCall(const MessageText& caller, const MessageText& callee,
                                  bool accepted) {
    // Adding 500 before the integer division rounds to the nearest second: 2499 ms gives 2 and
    // 2500 ms gives 3.
    const std::int64_t seconds = (NowMs() - startedMs_ + 500) / 1000;
    if (Keeps()) {
        Recorder().Call({startedMs_, Utf8(caller), Utf8(callee), seconds, accepted});
    }
    // Done even when the call is not kept; otherwise later lines would be filed under a call that
    // is over.
    thread_ = "home";
    peer_.clear();
}

void ConversationHistory::NotTaken(const MessageText& caller, const MessageText& callee) {
    // Leaves thread_, peer_ and startedMs_ alone, so a call not taken during another one does not
    // disturb the call under way.
    if (Keeps()) {
        Recorder().Call({NowMs(), Utf8(caller), Utf8(callee), 0, false});
    }
}

void ConversationHistory::Line(const MessageText& who, bool proven, const MessageText& text) {
    if (!Keeps()) {
        return;
    }
    HistoryEntry line;
    line.At = NowMs();
    line.Thread = thread_;
    line.Peer = Utf8(peer_);
    line.Who = Utf8(who);
    line.Proven = proven;
    line.Text = Utf8(text);
    Recorder().Line(std::move(line));
}

void ConversationHistory::File(bool sent, const QString& peer, bool proven,
                               const std::filesystem::path& local, std::uint64_t size,
                               const std::string& sha256Hex) {
    if (!Keeps()) {
        return;
    }
    HistoryEntry file;
    file.At = NowMs();
    file.What = HistoryEntry::Kind::File;
    // Fixed even during a call, so a file never lands in the call's own thread.
    file.Thread = "files";
    file.Peer = peer.toStdString();
    file.Who = sent ? Utf8(user_) : file.Peer;
    // A sent file comes from this user, so it counts as proven whatever `proven` says.
    file.Proven = sent || proven;
    // One line that the search finds by the file's name, and that says all there is to know.
    // The texts go in at once: a name holding "%1" stays as it is.
    file.Text = QStringLiteral("%1 %2（%3 字节）SHA-256 %4 %5 %6")
                    .arg(sent ? QStringLiteral("发送") : QStringLiteral("收到"),
                         QString::fromStdString(local.filename().string()), QString::number(size),
                         QString::fromStdString(sha256Hex),
                         sent ? QStringLiteral("发自") : QStringLiteral("保存在"),
                         QString::fromStdString(local.string()))
                    .toStdString();
    Recorder().Line(std::move(file));
}

void ConversationHistory::Board(const MessageText& board) {
    if (!Keeps()) {
        return;
    }
    // Taken once, so all messages split from one board carry the same time.
    const std::int64_t now = NowMs();
    for (const BoardMessage& message : SplitBoard(board)) {
        Recorder().BoardMessage(now, Utf8(message.Author), Utf8(message.Text));
    }
}

std::vector<MessageText> ConversationHistory::LastLinesWith(const MessageText& peer,
                                                            std::size_t count) {
    if (!Keeps() || !QFileInfo::exists(QString::fromStdString(fileName_))) {
        return {};
    }
    HistoryStore store(fileName_);
    std::vector<MessageText> lines;
    for (const HistoryEntry& line : store.LastWith(Utf8(peer), count)) {
        const QString when = QDateTime::fromMSecsSinceEpoch(line.At).toString("MM-dd HH:mm");
        lines.push_back(ToGbk(QStringLiteral("〔历史 ") + when + QStringLiteral("〕") +
                              QString::fromStdString(line.Who) + ":" +
                              QString::fromStdString(line.Text)));
    }
    return lines;
}

void ConversationHistory::Clear() {
    // Asks only for a file name, not Keeps(), so a user who turned the history off can still erase
    // what was kept earlier.
    if (!fileName_.empty()) {
        Recorder().Clear();
    }
}

void ConversationHistory::Flush() {
    // Looks at recorder_ directly: going through Recorder() would open a database just to flush
    // nothing.
    if (recorder_) {
        recorder_->Flush();
    }
}

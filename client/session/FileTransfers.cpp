#include "client/session/FileTransfers.h"

#include <QStringList>
#include <QTimer>

#include "client/core/FileTexts.h"
#include "client/session/Hub.h"
#include "client/session/SessionView.h"
#include "platform/GbkText.h"

namespace {

// Names shown in an offer's question; the rest are counted.
constexpr std::size_t NamesShown = 5;
// The status line follows a transfer four times a second at most.
constexpr qint64 ShowEveryMs = 250;

QString Reason(const std::optional<MessageText>& reason) {
    return reason ? FromGbk(*reason) : QString();
}

}  // namespace

FileTransfers::FileTransfers(Hub& hub, SessionView& view, TransferLimits limits,
                             bool refuseUnproven)
    : view_(view), hub_(hub), receiver_(hub, std::move(limits), refuseUnproven) {
    receiver_.OnOffer = [this](const FileReceiver::Offered& offered) { Offered(offered); };
    receiver_.OnProgress = [this](std::uint64_t serial, std::uint64_t received,
                                  std::uint64_t total) {
        const auto found = incoming_.find(serial);
        if (found != incoming_.end()) {
            Show(false, found->second.Peer, received, total, found->second.Clock,
                 found->second.ShownMs);
        }
    };
    receiver_.OnEnded = [this](std::uint64_t serial, const std::optional<MessageText>& reason) {
        const auto found = incoming_.find(serial);
        if (found == incoming_.end()) {
            return;
        }
        const Incoming& incoming = found->second;
        view_.ShowStatus(
            reason ? QStringLiteral("接收%1的文件未完成：%2").arg(incoming.Peer, Reason(reason))
                   : QStringLiteral("已收到%1的%2个文件，保存在 %3")
                         .arg(incoming.Peer)
                         .arg(incoming.Files)
                         .arg(QString::fromStdString(incoming.Folder.string())));
        incoming_.erase(found);
    };
}

void FileTransfers::SetFolder(const std::filesystem::path& folder) {
    folder_ = folder;
    receiver_.SetFolder(folder);
}

void FileTransfers::Certified(const QSslCertificate& certificate, const QSslKey& key,
                              const QSslCertificate& issuer) {
    certificate_ = certificate;
    key_ = key;
    issuer_ = issuer;
}

void FileTransfers::Offered(const FileReceiver::Offered& offered) {
    // A flood of offers opens no flood of windows: past a few questions waiting, an offer is
    // declined unasked.
    std::size_t waiting = 0;
    for (const auto& [serial, incoming] : incoming_) {
        waiting += incoming.Clock.isValid() ? 0 : 1;
    }
    if (waiting >= MaxQuestions) {
        receiver_.Refuse(offered.Serial, MessageText(FileTexts::TooManyOffers));
        return;
    }
    const QString peer = offered.ProvenName
                             ? FromGbk(*offered.ProvenName)
                             : QStringLiteral("未验证：") + QString::fromStdString(offered.Address);
    std::uint64_t total = 0;
    QStringList names;
    for (const FileFrames::OfferedFile& file : offered.Offer.Files) {
        total += file.Size;
        if (static_cast<std::size_t>(names.size()) < NamesShown) {
            names << QString::fromStdString(file.Path);
        }
    }
    if (offered.Offer.Files.size() > NamesShown) {
        names << QStringLiteral("……");
    }
    Incoming& incoming = incoming_[offered.Serial];
    incoming.Peer = peer;
    incoming.Files = offered.Offer.Files.size();
    incoming.Folder = folder_;
    const QString question =
        QStringLiteral("%1 要发送给你 %2 个文件（共 %3）：\n%4\n\n接收吗？文件将保存在 %5")
            .arg(peer)
            .arg(offered.Offer.Files.size())
            .arg(SizeText(total), names.join('\n'), QString::fromStdString(folder_.string()));
    const std::uint64_t serial = offered.Serial;
    view_.AskFileOffer(question, [this, serial](bool yes) {
        const auto found = incoming_.find(serial);
        if (found != incoming_.end()) {
            found->second.Clock.start();
        }
        receiver_.Answer(serial, yes);
    });
}

void FileTransfers::Send(const MessageText& user, const std::string& address,
                         const std::vector<std::filesystem::path>& picked) {
    auto gathered = FileSending::Gather(picked);
    if (const auto* reason = std::get_if<MessageText>(&gathered)) {
        view_.ShowStatus(QStringLiteral("文件未发送：") + FromGbk(*reason));
        return;
    }
    const std::uint64_t id = ++next_;
    Outgoing& outgoing = senders_[id];
    outgoing.Peer = FromGbk(user);
    auto sources = std::get<std::vector<FileSending::Source>>(std::move(gathered));
    const FileFrames::TransferId transfer = FileSending::IdFor(ownName_, user, sources);
    outgoing.Sender = std::make_unique<FileSender>(std::move(sources), transfer, hub_.Port());
    if (certificate_) {
        outgoing.Sender->Certified(*certificate_, key_, issuer_);
    }
    outgoing.Sender->OnAsked = [this, id] {
        view_.ShowStatus(QStringLiteral("等待%1接收文件……").arg(senders_[id].Peer));
    };
    outgoing.Sender->OnProgress = [this, id](std::uint64_t sent, std::uint64_t total) {
        Outgoing& now = senders_[id];
        if (!now.Clock.isValid()) {
            now.Clock.start();
        }
        Show(true, now.Peer, sent, total, now.Clock, now.ShownMs);
    };
    outgoing.Sender->OnEnded = [this, id](const std::optional<MessageText>& reason) {
        const auto found = senders_.find(id);
        const std::size_t files = found->second.Sender->Sending().Offer().Files.size();
        view_.ShowStatus(
            reason
                ? QStringLiteral("发送给%1的文件未完成：%2").arg(found->second.Peer, Reason(reason))
                : QStringLiteral("%1已收到全部%2个文件").arg(found->second.Peer).arg(files));
        // The sender goes once its own handler has returned.
        QTimer::singleShot(0, &context_, [this, id] { senders_.erase(id); });
    };
    outgoing.Sender->Open(address, user);
}

void FileTransfers::CancelAll() {
    for (auto& [id, outgoing] : senders_) {
        outgoing.Sender->Cancel();
    }
}

void FileTransfers::Show(bool sending, const QString& peer, std::uint64_t done, std::uint64_t total,
                         const QElapsedTimer& clock, qint64& shownMs) {
    const qint64 now = clock.isValid() ? clock.elapsed() : 0;
    if (shownMs >= 0 && now - shownMs < ShowEveryMs && done < total) {
        return;
    }
    shownMs = now;
    const double rate = now > 0 ? static_cast<double>(done) * 1000.0 / static_cast<double>(now) : 0;
    view_.ShowStatus(ProgressText(sending, peer, done, total, rate));
}

QString FileTransfers::SizeText(std::uint64_t bytes) {
    if (bytes < 1024) {
        return QStringLiteral("%1 字节").arg(bytes);
    }
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2")
        .arg(value, 0, 'f', value < 10 ? 1 : 0)
        .arg(QLatin1String(units[unit]));
}

QString FileTransfers::ProgressText(bool sending, const QString& peer, std::uint64_t done,
                                    std::uint64_t total, double bytesPerSecond) {
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    QString text =
        (sending ? QStringLiteral("正在发送给%1：") : QStringLiteral("正在接收%1的文件："))
            .arg(peer) +
        QStringLiteral("%1 / %2（%3%）").arg(SizeText(done), SizeText(total)).arg(percent);
    if (bytesPerSecond > 0 && done < total) {
        const auto left = static_cast<qint64>(static_cast<double>(total - done) / bytesPerSecond);
        text += QStringLiteral("，%1/秒，还需 %2 秒")
                    .arg(SizeText(static_cast<std::uint64_t>(bytesPerSecond)))
                    .arg(left);
    }
    return text;
}

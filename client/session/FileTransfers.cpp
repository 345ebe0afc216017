#include "client/session/FileTransfers.h"

#include <QStringList>
#include <QTimer>

#include "client/core/FileTexts.h"
#include "client/session/Hub.h"
#include "client/session/SessionView.h"
#include "common/HexText.h"
#include "platform/GbkText.h"
#include "platform/ShownText.h"

namespace {

// Names shown in an offer's question; the rest are counted.
constexpr std::size_t NamesShown = 5;
// The status line and the rows follow a transfer four times a second at most.
constexpr qint64 ShowEveryMs = 250;

QString Reason(const std::optional<MessageText>& reason) {
    return reason ? FromGbk(*reason) : QString();
}

QString NamesText(const std::vector<FileFrames::OfferedFile>& files) {
    if (files.empty()) {
        return {};
    }
    const QString first = ShownText::OneLine(QString::fromStdString(files.front().Path));
    return files.size() == 1 ? first
                             : QStringLiteral("%1 等 %2 个文件").arg(first).arg(files.size());
}

}  // namespace

FileTransfers::FileTransfers(Hub& hub, SessionView& view, TransferLimits limits,
                             bool refuseUnproven)
    : view_(view), hub_(hub), receiver_(hub, std::move(limits), refuseUnproven) {
    // The same pace_ goes to every sender in Start, so receiving and sending share one rate.
    receiver_.SetPace(&pace_);
    receiver_.OnOffer = [this](const FileReceiver::Offered& offered) { Offered(offered); };
    receiver_.OnAgain = [this](const FileFrames::TransferId& id, const HubPeer& from) {
        Again(id, from);
    };
    receiver_.OnProgress = [this](std::uint64_t serial, std::uint64_t received,
                                  std::uint64_t total) {
        // A serial without a row is ignored: an offer refused for too many questions never gets
        // one, and OnEnded drops the entry of a transfer that is over.
        const auto found = rowOf_.find(serial);
        if (found != rowOf_.end()) {
            Progress(found->second, incoming_[found->second], received, total);
        }
    };
    receiver_.OnFile = [this](std::uint64_t serial, const std::filesystem::path& file,
                              const FileFrames::Digest& hash) {
        const auto found = rowOf_.find(serial);
        if (found == rowOf_.end() || !OnFileDone) {
            return;
        }
        // With an error code, file_size does not throw when the file cannot be read; the size is
        // then reported as 0.
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        OnFileDone(false, rows_[found->second].Peer,
                   incoming_[found->second].ProvenName.has_value(), file,
                   error ? 0 : static_cast<std::uint64_t>(size), HexText(hash));
    };
    receiver_.OnEnded = [this](std::uint64_t serial, const std::optional<MessageText>& reason) {
        const auto found = rowOf_.find(serial);
        if (found == rowOf_.end()) {
            return;
        }
        // Copied out first, because erasing the entry invalidates `found`.
        const std::uint64_t row = found->second;
        rowOf_.erase(found);
        Incoming& incoming = incoming_[row];
        incoming.Serial.reset();
        // The state leaves Asking before the question is withdrawn, so an answer that still comes
        // in is dropped by the check in Offered's callback.
        if (rows_[row].Now == State::Asking) {
            // The sender went while its offer was asked about: the question goes with it.
            rows_[row].Now = State::Stopped;
            view_.WithdrawFileOffer(row);
        }
        Ended(row, incoming, reason);
    };
}

void FileTransfers::SetRateInCall(std::optional<std::uint64_t> bytesPerSecond) {
    rateInCall_ = bytesPerSecond;
    ApplyRate();
}

void FileTransfers::SetVoiceCall(bool standing) {
    if (standing != voiceCall_) {
        voiceCall_ = standing;
        ApplyRate();
    }
}

void FileTransfers::ApplyRate() {
    pace_.SetRate(voiceCall_ ? rateInCall_ : std::nullopt);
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

// Numbers start at 1 and only go up, so a number is never given to a second transfer.
std::uint64_t FileTransfers::AddRow(Row row) {
    const std::uint64_t id = ++next_;
    rows_[id] = std::move(row);
    return id;
}

void FileTransfers::Changed(std::uint64_t row) {
    if (OnRowChanged) {
        OnRowChanged(row);
    }
}

void FileTransfers::Offered(const FileReceiver::Offered& offered) {
    // The rest of a transfer this user asked for is taken unasked, from the one it came from.
    for (auto& [row, incoming] : incoming_) {
        const bool samePeer = incoming.ProvenName ? offered.ProvenName == incoming.ProvenName
                                                  : offered.Address == incoming.Address;
        if (rows_[row].Now == State::Awaiting && incoming.Id == offered.Offer.Id && samePeer) {
            incoming.Serial = offered.Serial;
            rowOf_[offered.Serial] = row;
            Answered(row, true);
            return;
        }
    }
    // A flood of offers opens no flood of windows: past a few questions waiting, an offer is
    // declined unasked.
    std::size_t waiting = 0;
    for (const auto& [row, incoming] : incoming_) {
        waiting += rows_[row].Now == State::Asking ? 1 : 0;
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
            names << ShownText::OneLine(QString::fromStdString(file.Path));
        }
    }
    if (offered.Offer.Files.size() > NamesShown) {
        names << QStringLiteral("……");
    }
    Row shown;
    shown.Peer = peer;
    shown.Names = NamesText(offered.Offer.Files);
    shown.Files = offered.Offer.Files.size();
    shown.Total = total;
    shown.Folder = folder_;
    const std::uint64_t row = AddRow(std::move(shown));
    Incoming& incoming = incoming_[row];
    incoming.Serial = offered.Serial;
    incoming.Id = offered.Offer.Id;
    incoming.ProvenName = offered.ProvenName;
    incoming.Address = offered.Address;
    rowOf_[offered.Serial] = row;
    Changed(row);
    const QString question =
        QStringLiteral("%1 要发送给你 %2 个文件（共 %3）：\n%4\n\n接收吗？文件将保存在 %5")
            .arg(ShownText::Name(peer))
            .arg(offered.Offer.Files.size())
            .arg(SizeText(total), names.join('\n'), QString::fromStdString(folder_.string()));
    view_.AskFileOffer(row, question, [this, row](bool yes) {
        if (rows_[row].Now == State::Asking) {
            Answered(row, yes);
        }
    });
}

// Serves both the user's answer and the unasked yes for a transfer being resumed. The row is
// brought up to date before receiver_ is told, so news that comes back during that call meets the
// new state.
void FileTransfers::Answered(std::uint64_t row, bool yes) {
    Incoming& incoming = incoming_[row];
    if (yes) {
        incoming.Accepted = true;
        incoming.CancelledHere = false;
        // An invalid clock makes the next Progress take a fresh starting point for the rate.
        incoming.Clock.invalidate();
        rows_[row].Now = State::Running;
        rows_[row].Folder = folder_;
        rows_[row].Reason.clear();
        Changed(row);
    } else {
        // Together with the reason set below, this keeps Ended from replacing the refusal with the
        // receiver's own wording. Accepted stays false, so a declined offer cannot be resumed.
        incoming.CancelledHere = true;
        rows_[row].Now = State::Stopped;
        rows_[row].Reason = QStringLiteral("已拒绝接收");
    }
    if (incoming.Serial) {
        receiver_.Answer(*incoming.Serial, yes);
    }
}

void FileTransfers::Send(const MessageText& user, const std::string& address,
                         const std::vector<std::filesystem::path>& picked) {
    Row shown;
    shown.Sending = true;
    shown.Peer = FromGbk(user);
    // front() of an empty list is undefined, so the folder then stays empty.
    if (!picked.empty()) {
        shown.Folder = picked.front().parent_path();
    }
    const std::uint64_t row = AddRow(std::move(shown));
    Outgoing& outgoing = outgoing_[row];
    outgoing.User = user;
    outgoing.Address = address;
    outgoing.Picked = picked;
    Start(row);
}

// Runs for the first attempt and for each later one on the same row. The picked paths are gathered
// anew each time, and everything an earlier attempt left in the row is reset. The references stay
// valid throughout, since adding to a std::map moves no element.
void FileTransfers::Start(std::uint64_t row) {
    Outgoing& outgoing = outgoing_[row];
    Row& shown = rows_[row];
    outgoing.CancelledHere = false;
    outgoing.Clock.invalidate();
    outgoing.ShownMs = -1;
    auto gathered = FileSending::Gather(outgoing.Picked);
    if (const auto* reason = std::get_if<MessageText>(&gathered)) {
        shown.Now = State::Stopped;
        shown.Reason = FromGbk(*reason);
        view_.ShowStatus(QStringLiteral("文件未发送：") + shown.Reason);
        Changed(row);
        return;
    }
    auto sources = std::get<std::vector<FileSending::Source>>(std::move(gathered));
    // Must come before the sources are moved into the sender. Again later compares this id with
    // the one a receiver asks for.
    outgoing.Id = FileSending::IdFor(ownName_, outgoing.User, sources);
    outgoing.Sender = std::make_unique<FileSender>(std::move(sources), outgoing.Id,
                                                   HubPortOf(outgoing.User, outgoing.Address));
    outgoing.Sender->SetPace(&pace_);
    // Records how this attempt was made: a certificate that comes later does not change whether
    // Again matches the receiver by name or by address.
    outgoing.Proven = certificate_.has_value();
    if (certificate_) {
        outgoing.Sender->Certified(*certificate_, key_, issuer_);
    }
    const FileFrames::FileOffer& offer = outgoing.Sender->Sending().Offer();
    shown.Names = NamesText(offer.Files);
    shown.Files = offer.Files.size();
    shown.Resumed = 0;
    shown.Total = outgoing.Sender->Sending().Total();
    shown.Done = 0;
    shown.Rate = 0;
    shown.Now = State::Asking;
    shown.Reason.clear();
    outgoing.Sender->OnAsked = [this, row] {
        view_.ShowStatus(QStringLiteral("等待%1接收文件……").arg(rows_[row].Peer));
    };
    outgoing.Sender->OnProgress = [this, row](std::uint64_t sent, std::uint64_t total) {
        // The first progress is what shows that the offer was accepted; no other callback moves a
        // sending row out of Asking.
        if (rows_[row].Now == State::Asking) {
            rows_[row].Now = State::Running;
        }
        rows_[row].Resumed = outgoing_[row].Sender->Sending().Resumed();
        Progress(row, outgoing_[row], sent, total);
    };
    // Ownership passes to finishing_ at the end, when the row's own pointer is empty or already
    // holds a newer sender. The callbacks therefore keep the plain pointer to tell which sender
    // they speak for.
    FileSender* sender = outgoing.Sender.get();
    outgoing.Sender->OnEnded = [this, row, sender](const std::optional<MessageText>& reason) {
        // Done before the sender is moved away, and only on success. Sources, offered files and
        // hashes are read by the same index.
        if (!reason && OnFileDone) {
            const FileSending& sending = sender->Sending();
            for (std::size_t i = 0; i < sending.Sources().size(); ++i) {
                OnFileDone(true, rows_[row].Peer, outgoing_[row].Proven, sending.Sources()[i].Local,
                           sending.Offer().Files[i].Size, HexText(sending.Hashes()[i]));
            }
        }
        Ended(row, outgoing_[row], reason);
        // The row may be started again at once; this sender goes once its connection has.
        finishing_.push_back(std::move(outgoing_[row].Sender));
    };
    outgoing.Sender->OnGone = [this, sender] {
        // OnGone is called by the sender itself, so deleting it here would destroy an object still
        // running its own code. The next turn of the loop does it; the pointer is only compared,
        // not followed.
        QTimer::singleShot(0, &context_, [this, sender] {
            std::erase_if(finishing_, [sender](const auto& gone) { return gone.get() == sender; });
        });
    };
    Changed(row);
    // Comes last, so that a connection failing at once finds its callbacks set and the row already
    // announced.
    outgoing.Sender->Open(outgoing.Address, outgoing.User);
}

// Done and Total are updated on every call, but the status line and listeners only as often as
// ShowEveryMs allows.
void FileTransfers::Progress(std::uint64_t row, Clocked& clocked, std::uint64_t done,
                             std::uint64_t total) {
    Row& shown = rows_[row];
    if (!clocked.Clock.isValid()) {
        // What a resumed transfer held already is no part of its rate.
        clocked.Clock.start();
        clocked.DoneAtStart = done;
        if (!shown.Sending) {
            // A receiver's first news is its answer, with what it held already.
            shown.Resumed = done;
        }
    }
    shown.Done = done;
    shown.Total = total;
    const qint64 now = clocked.Clock.elapsed();
    // The first report (ShownMs still -1) and the one that reaches the total always pass. Between
    // them, after a showing at 1000 ms, one at 1249 ms is held back and one at 1250 ms is shown.
    if (clocked.ShownMs >= 0 && now - clocked.ShownMs < ShowEveryMs && done < total) {
        return;
    }
    clocked.ShownMs = now;
    // The average since this start: resumed with 600 MB held and at 700 MB after 10 s, it is 10
    // MB/s, not 70. At 0 ms elapsed the rate is 0, which avoids a division by zero.
    shown.Rate = now > 0 ? static_cast<double>(done - clocked.DoneAtStart) * 1000.0 /
                               static_cast<double>(now)
                         : 0;
    view_.ShowStatus(ProgressText(shown.Sending, shown.Peer, done, total, shown.Rate));
    Changed(row);
}

void FileTransfers::Ended(std::uint64_t row, Clocked& clocked,
                          const std::optional<MessageText>& reason) {
    Row& shown = rows_[row];
    shown.Rate = 0;
    if (!reason) {
        shown.Now = State::Finished;
        shown.Done = shown.Total;
        shown.Reason.clear();
    } else {
        shown.Now = State::Stopped;
        // What this side stopped is told as this side sees it, not as the other side's news.
        if (!clocked.CancelledHere) {
            shown.Reason = Reason(reason);
        } else if (shown.Reason.isEmpty()) {
            // Fills in only when no reason stands yet, so the refusal text written by Answered
            // survives.
            shown.Reason = FromGbk(MessageText(FileTexts::CancelledHere));
        }
    }
    if (shown.Sending) {
        view_.ShowStatus(
            reason ? QStringLiteral("发送给%1的文件未完成：%2").arg(shown.Peer, shown.Reason)
                   : QStringLiteral("%1已收到全部%2个文件").arg(shown.Peer).arg(shown.Files));
    } else {
        view_.ShowStatus(
            reason ? QStringLiteral("接收%1的文件未完成：%2").arg(shown.Peer, shown.Reason)
                   : QStringLiteral("已收到%1的%2个文件，保存在 %3")
                         .arg(shown.Peer)
                         .arg(shown.Files)
                         .arg(QString::fromStdString(shown.Folder.string())));
    }
    Changed(row);
}

std::size_t FileTransfers::Sending() const {
    std::size_t sending = 0;
    for (const auto& [row, outgoing] : outgoing_) {
        const State now = rows_.at(row).Now;
        sending += outgoing.Sender && (now == State::Asking || now == State::Running) ? 1 : 0;
    }
    return sending;
}

bool FileTransfers::Cancellable(std::uint64_t row) const {
    const auto found = rows_.find(row);
    if (found == rows_.end()) {
        return false;
    }
    const State now = found->second.Now;
    // An incoming offer still in Asking is not cancellable, as its open question already offers a
    // no. Awaiting occurs only for incoming rows.
    return found->second.Sending ? now == State::Asking || now == State::Running
                                 : now == State::Running || now == State::Awaiting;
}

bool FileTransfers::Resumable(std::uint64_t row) const {
    const auto found = rows_.find(row);
    if (found == rows_.end() || found->second.Now != State::Stopped) {
        return false;
    }
    // A receiver goes on only with what it once said yes to.
    return found->second.Sending || incoming_.at(row).Accepted;
}

void FileTransfers::Cancel(std::uint64_t row) {
    if (!Cancellable(row)) {
        return;
    }
    if (rows_[row].Sending) {
        Outgoing& outgoing = outgoing_[row];
        // Set before the sender is told, since Ended reads it, possibly within that call. The row
        // itself is changed by Ended, not here.
        outgoing.CancelledHere = true;
        outgoing.Sender->Cancel();
        return;
    }
    Incoming& incoming = incoming_[row];
    incoming.CancelledHere = true;
    // A serial means a connection stands, and OnEnded will finish the row; without one no such
    // callback comes, so the row is stopped below.
    if (incoming.Serial) {
        receiver_.Cancel(*incoming.Serial);
        return;
    }
    // Waiting for the sender to go on: it may still come, and is then asked about anew.
    rows_[row].Now = State::Stopped;
    rows_[row].Reason = FromGbk(MessageText(FileTexts::CancelledHere));
    Changed(row);
}

void FileTransfers::Resume(std::uint64_t row) {
    if (!Resumable(row)) {
        return;
    }
    if (rows_[row].Sending) {
        Start(row);
        return;
    }
    Incoming& incoming = incoming_[row];
    incoming.CancelledHere = false;
    incoming.Clock.invalidate();
    incoming.ShownMs = -1;
    rows_[row].Now = State::Awaiting;
    rows_[row].Reason.clear();
    incoming.Again = std::make_unique<FileAgain>(
        incoming.Id, HubPortOf(incoming.ProvenName.value_or(MessageText()), incoming.Address));
    // Proof is asked of a sender that proved its name when it offered.
    if (certificate_ && incoming.ProvenName) {
        incoming.Again->Certified(*certificate_, key_, issuer_);
    }
    FileAgain* again = incoming.Again.get();
    incoming.Again->OnEnded = [this, row, again](const std::optional<MessageText>& reason) {
        // Without a reason the row goes on waiting for the offer. With one it stops, unless the
        // offer has come or the user cancelled in the meantime.
        if (reason && rows_[row].Now == State::Awaiting) {
            rows_[row].Now = State::Stopped;
            rows_[row].Reason = Reason(reason);
            Changed(row);
        }
        QTimer::singleShot(0, &context_, [this, row, again] {
            // The request is deleted on a later turn, as it is still running this callback. By
            // then the row may hold a newer request, which the comparison leaves alone.
            if (incoming_[row].Again.get() == again) {
                incoming_[row].Again.reset();
            }
        });
    };
    // Tells the waits apart. Asked at 0 s, cancelled, and asked again at 20 s: the timer due at 30
    // s sees Asks at 2 and does nothing, and the second runs out at 50 s.
    const unsigned asks = ++incoming.Asks;
    QTimer::singleShot(AgainWaitMs, &context_, [this, row, asks] {
        if (rows_[row].Now == State::Awaiting && incoming_[row].Asks == asks) {
            rows_[row].Now = State::Stopped;
            rows_[row].Reason = QStringLiteral("对方没有继续发送");
            Changed(row);
        }
    });
    Changed(row);
    incoming.Again->Ask(incoming.Address, incoming.ProvenName.value_or(MessageText()));
}

// A receiver asks for the rest of a transfer. Id and peer must both fit, so knowing an id is not
// enough to have files sent, and one request starts at most one row.
void FileTransfers::Again(const FileFrames::TransferId& id, const HubPeer& from) {
    for (auto& [row, outgoing] : outgoing_) {
        // Only a transfer that broke off goes on unasked, and only for the one it went to:
        // one this user cancelled stays cancelled.
        const bool samePeer = outgoing.Proven ? from.ProvenName == outgoing.User
                                              : from.RemoteAddress == outgoing.Address;
        if (outgoing.Id == id && samePeer && rows_[row].Now == State::Stopped &&
            !outgoing.CancelledHere) {
            Start(row);
            return;
        }
    }
}

void FileTransfers::CancelAll() {
    // A sender that ends within Cancel is moved to finishing_, but its map entry stays, so the
    // loop remains valid.
    for (auto& [row, outgoing] : outgoing_) {
        if (outgoing.Sender) {
            outgoing.Sender->Cancel();
        }
    }
}

QString FileTransfers::SizeText(std::uint64_t bytes) {
    if (bytes < 1024) {
        return QStringLiteral("%1 字节").arg(bytes);
    }
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // The limit keeps the index inside the four units, so 2048 TB stays "2048 TB". One decimal is
    // shown below 10: 1536 bytes give "1.5 KB", 20480 give "20 KB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2")
        .arg(value, 0, 'f', value < 10 ? 1 : 0)
        .arg(QLatin1String(units[unit]));
}

QString FileTransfers::TimeLeftText(std::uint64_t done, std::uint64_t total,
                                    double bytesPerSecond) {
    // Also keeps the unsigned subtraction below from wrapping when done is past the total.
    if (bytesPerSecond <= 0 || done >= total) {
        return {};
    }
    // Fractions of a second are cut off: 1000 bytes at 300 a second give 3 秒. From 60 on minutes
    // are split off, so 125 becomes "2 分 5 秒".
    const auto left = static_cast<qint64>(static_cast<double>(total - done) / bytesPerSecond);
    return left < 60 ? QStringLiteral("%1 秒").arg(left)
                     : QStringLiteral("%1 分 %2 秒").arg(left / 60).arg(left % 60);
}

QString FileTransfers::ProgressText(bool sending, const QString& peer, std::uint64_t done,
                                    std::uint64_t total, double bytesPerSecond) {
    // Rounds down, so 999 of 1000 bytes read 99%. A total of 0, as with only empty files, counts
    // as 100% and avoids dividing by zero.
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    QString text =
        (sending ? QStringLiteral("正在发送给%1：") : QStringLiteral("正在接收%1的文件："))
            .arg(peer) +
        QStringLiteral("%1 / %2（%3%）").arg(SizeText(done), SizeText(total)).arg(percent);
    const QString left = TimeLeftText(done, total, bytesPerSecond);
    // Speed and time left appear together or not at all: with no rate yet, or once all is done,
    // the text ends after the percentage.
    if (!left.isEmpty()) {
        text += QStringLiteral("，%1/秒，还需 %2")
                    .arg(SizeText(static_cast<std::uint64_t>(bytesPerSecond)), left);
    }
    return text;
}

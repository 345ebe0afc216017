#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/TransferLimits.h"
#include "client/session/FileReceiver.h"
#include "client/session/FileSender.h"
#include "common/MessageText.h"

class Hub;
class SessionView;

// The files this user sends and receives: the receiver on the own hub, under the
// administrator's limits and into the user's download folder, and each transfer this user
// starts. The user is asked about every offer, and sees each transfer on the status line
// (done, rate, time left) and how it ended.
class FileTransfers {
  public:
    // Offers waiting for the user's answer at once; more are declined unasked.
    static constexpr std::size_t MaxQuestions = 4;

    // Files go to other users' hubs on the port the own hub listens on, as calls do.
    FileTransfers(Hub& hub, SessionView& view, TransferLimits limits, bool refuseUnproven);

    void SetFolder(const std::filesystem::path& folder);
    // This user's name, part of what tells one transfer from another.
    void SetOwnName(const MessageText& name) { ownName_ = name; }
    // This user's certificate: transfers from now on go inside TLS and stand only where the
    // other hub proves the name called.
    void Certified(const QSslCertificate& certificate, const QSslKey& key,
                   const QSslCertificate& issuer);
    // Sends what the user picked to `user`, whose hub is at `address`; a reason on the status
    // line when nothing can be sent.
    void Send(const MessageText& user, const std::string& address,
              const std::vector<std::filesystem::path>& picked);
    // Ends every transfer (the program closes).
    void CancelAll();
    std::size_t Sending() const { return senders_.size(); }

    // The status line's text for a transfer that is under way: who, how far, how fast, how
    // long still (GBK-free: what the window shows).
    static QString ProgressText(bool sending, const QString& peer, std::uint64_t done,
                                std::uint64_t total, double bytesPerSecond);
    static QString SizeText(std::uint64_t bytes);

  private:
    struct Outgoing {
        std::unique_ptr<FileSender> Sender;
        QString Peer;
        QElapsedTimer Clock;
        qint64 ShownMs = -1;
    };
    void Offered(const FileReceiver::Offered& offered);
    void Show(bool sending, const QString& peer, std::uint64_t done, std::uint64_t total,
              const QElapsedTimer& clock, qint64& shownMs);

    SessionView& view_;
    // What deferred work is bound to, so that none runs after this has gone.
    QObject context_;
    Hub& hub_;
    FileReceiver receiver_;
    std::optional<QSslCertificate> certificate_;
    QSslKey key_;
    QSslCertificate issuer_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, Outgoing> senders_;
    struct Incoming {
        QString Peer;
        QElapsedTimer Clock;
        qint64 ShownMs = -1;
        std::size_t Files = 0;
        std::filesystem::path Folder;
    };
    std::map<std::uint64_t, Incoming> incoming_;
    std::filesystem::path folder_;
    MessageText ownName_;
};

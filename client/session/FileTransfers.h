#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/TransferLimits.h"
#include "client/session/FileAgain.h"
#include "client/session/FileReceiver.h"
#include "client/session/FileSender.h"
#include "common/MessageText.h"

class Hub;
class SessionView;

// The files this user sends and receives: the receiver on the own hub, under the
// administrator's limits and into the user's download folder, and each transfer this user
// starts. The user is asked about every offer, and sees each transfer as a row (how far, how
// fast, how long still, how it ended) and on the status line. A transfer that stopped goes on
// from either side: the sender offers it again, or the receiver asks the sender to, and the
// parts already held are kept.
class FileTransfers {
  public:
    // Offers waiting for the user's answer at once; more are declined unasked.
    static constexpr std::size_t MaxQuestions = 4;
    // A receiver that asked for the rest of a transfer takes it unasked when it comes this
    // soon; past that the row says the sender did not go on.
    static constexpr int AgainWaitMs = 30000;

    enum class State {
        Asking,    // the offer waits for the receiver's answer
        Running,   // bytes flow
        Awaiting,  // the receiver asked the sender for the rest
        Finished,  // every file arrived and checked out
        Stopped,   // broken off, cancelled or declined: Reason says which
    };
    struct Row {
        bool Sending = false;
        QString Peer;
        // The first file's name, and how many more.
        QString Names;
        std::size_t Files = 0;
        std::uint64_t Done = 0;
        std::uint64_t Total = 0;
        // Bytes a second since it last started, while it runs.
        double Rate = 0;
        // What the receiver held already when it last started, and was not sent again.
        std::uint64_t Resumed = 0;
        State Now = State::Asking;
        QString Reason;
        // Where the files are: the folder received into, or the one the first was sent from.
        std::filesystem::path Folder;
    };

    FileTransfers(Hub& hub, SessionView& view, TransferLimits limits, bool refuseUnproven);
    // Where the hub of a user (no name: whoever is at the address) listens, as calls find it.
    std::function<std::uint16_t(const MessageText& user, const std::string& address)> HubPortOf;

    void SetFolder(const std::filesystem::path& folder);
    const std::filesystem::path& Folder() const { return folder_; }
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
    // The rate files keep to while a voice call stands (none for no limit), and whether one
    // stands: together, with every transfer under way and each that starts.
    void SetRateInCall(std::optional<std::uint64_t> bytesPerSecond);
    void SetVoiceCall(bool standing);
    const std::optional<std::uint64_t>& Pace() const { return pace_.Rate(); }
    // Ends every transfer (the program closes).
    void CancelAll();
    std::size_t Sending() const;

    // Every transfer of this run, by a number that stays.
    const std::map<std::uint64_t, Row>& Rows() const { return rows_; }
    bool Cancellable(std::uint64_t row) const;
    bool Resumable(std::uint64_t row) const;
    // Stops a transfer from this side; the other side is told.
    void Cancel(std::uint64_t row);
    // Goes on with a transfer that stopped: offered again by the sender, asked for by the
    // receiver.
    void Resume(std::uint64_t row);
    // A row was added or changed (as it runs, a few times a second at most).
    std::function<void(std::uint64_t row)> OnRowChanged;
    // A file went whole, sent or received: to whom or from whom (a proven name, or
    // "未验证：" and an address), where it is here, its size and SHA-256 (hex).
    std::function<void(bool sent, const QString& peer, bool proven,
                       const std::filesystem::path& local, std::uint64_t size,
                       const std::string& sha256Hex)>
        OnFileDone;

    // The status line's text for a transfer that is under way: who, how far, how fast, how
    // long still (GBK-free: what the window shows).
    static QString ProgressText(bool sending, const QString& peer, std::uint64_t done,
                                std::uint64_t total, double bytesPerSecond);
    static QString SizeText(std::uint64_t bytes);
    // How long a transfer still takes at its rate; empty when that is not known.
    static QString TimeLeftText(std::uint64_t done, std::uint64_t total, double bytesPerSecond);

  private:
    // Files keep to the rate in a call only while voice is on in one.
    void ApplyRate();
    // What runs a row while it runs.
    struct Clocked {
        QElapsedTimer Clock;
        std::uint64_t DoneAtStart = 0;
        qint64 ShownMs = -1;
        bool CancelledHere = false;
    };
    struct Outgoing : Clocked {
        std::unique_ptr<FileSender> Sender;
        MessageText User;
        std::string Address;
        std::vector<std::filesystem::path> Picked;
        FileFrames::TransferId Id{};
        // Sent inside TLS to a hub that proved `User`.
        bool Proven = false;
    };
    struct Incoming : Clocked {
        // The hub's connection while the transfer stands; none after.
        std::optional<std::uint64_t> Serial;
        FileFrames::TransferId Id{};
        std::optional<MessageText> ProvenName;
        std::string Address;
        bool Accepted = false;
        std::unique_ptr<FileAgain> Again;
        // Requests for the rest made so far: only the last one's wait runs out.
        unsigned Asks = 0;
    };

    void Start(std::uint64_t row);
    void Offered(const FileReceiver::Offered& offered);
    void Answered(std::uint64_t row, bool yes);
    void Again(const FileFrames::TransferId& id, const HubPeer& from);
    void Progress(std::uint64_t row, Clocked& clocked, std::uint64_t done, std::uint64_t total);
    void Ended(std::uint64_t row, Clocked& clocked, const std::optional<MessageText>& reason);
    void Changed(std::uint64_t row);
    std::uint64_t AddRow(Row row);

    SessionView& view_;
    // What deferred work is bound to, so that none runs after this has gone.
    QObject context_;
    Hub& hub_;
    // Before the receiver and the senders, which use it until they go.
    FilePace pace_;
    std::optional<std::uint64_t> rateInCall_;
    bool voiceCall_ = false;
    FileReceiver receiver_;
    std::optional<QSslCertificate> certificate_;
    QSslKey key_;
    QSslCertificate issuer_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, Row> rows_;
    std::map<std::uint64_t, Outgoing> outgoing_;
    std::map<std::uint64_t, Incoming> incoming_;
    // Senders that ended, until their connections have gone.
    std::vector<std::unique_ptr<FileSender>> finishing_;
    // The row of each hub connection that carries a transfer to this user.
    std::map<std::uint64_t, std::uint64_t> rowOf_;
    std::filesystem::path folder_;
    MessageText ownName_;
};

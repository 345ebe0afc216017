#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/FilePace.h"
#include "client/core/FileSending.h"
#include "common/FileFrames.h"
#include "common/MessageText.h"
#include "platform/TcpClient.h"

// One transfer to another user: a connection of its own to the receiver's hub port (inside TLS
// once this user is certified, standing only when the hub proves the name expected; in the
// clear only where nobody is certified), the offer, and once accepted the files, written as
// fast as the connection takes them: no answer is waited for per piece, and no more than a few
// megabytes wait in the socket at any time.
class FileSender {
  public:
    // A program that takes files answers an offer this soon ("asked"); one that does not (an
    // older client) says nothing, or something that is no frame.
    static constexpr int AnswerMs = 5000;
    // What may wait in the socket beside the system's own buffer: enough to keep a gigabit link
    // busy between two wakes of the event loop, little enough for memory (and measured: four
    // times as much was slower, Qt's buffers then moving more).
    static constexpr std::int64_t QueueBytes = 1024 * 1024;

    FileSender(std::vector<FileSending::Source> sources, const FileFrames::TransferId& id,
               std::uint16_t port);

    // This user's certificate: the transfer goes inside TLS and the hub must prove its name
    // against `issuer`.
    void Certified(const QSslCertificate& certificate, const QSslKey& key,
                   const QSslCertificate& issuer);
    // The rate sending keeps to, shared with others; none sends as fast as the socket takes.
    void SetPace(FilePace* pace) { pace_ = pace; }
    // Connects to the hub at `address`, which must prove `expects` when certified, and offers.
    void Open(const std::string& address, const MessageText& expects);
    // Ends the transfer from this side, telling the receiver.
    void Cancel();

    const FileSending& Sending() const { return sending_; }

    // The receiver's program takes files and its user is being asked.
    std::function<void()> OnAsked;
    // More was sent.
    std::function<void(std::uint64_t sent, std::uint64_t total)> OnProgress;
    // The transfer ended: none when every file arrived and checked out, else why not.
    std::function<void(const std::optional<MessageText>& reason)> OnEnded;
    // After the end, the connection has gone: what was queued (the cancel that says why) went
    // first, or the receiver took none of it for FinishMs. Only now may the sender go.
    std::function<void()> OnGone;

    static constexpr int FinishMs = 5000;

  private:
    void Read(std::string_view bytes);
    void Pump();
    void Apply(const FileSending::Step& step);
    void End(const std::optional<MessageText>& reason);
    void Gone();

    TcpClient socket_;
    FileSending sending_;
    FileFrames::Reader reader_;
    QTimer answer_;
    // Goes on comparing the receiver's pieces at the next turn of the loop.
    QTimer check_;
    // Goes on once the pace allows more.
    QTimer paced_;
    FilePace* pace_ = nullptr;
    // Cuts a connection whose last bytes the receiver does not take.
    QTimer finish_;
    bool certified_ = false;
    QSslCertificate issuer_;
    MessageText expects_;
    bool asked_ = false;
    bool ended_ = false;
    bool gone_ = false;
};

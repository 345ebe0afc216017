/*
 * Sends a set of files to one receiver. On connecting it sends the offer; Read then feeds the
 * receiver's frames to FileSending, and Pump streams data while the socket's queue has room. Pump
 * stops when it must wait and is called again by OnWritten, by the pace and check timers, or after
 * a frame is handled. End settles the result and begins closing, and Gone tells when the
 * connection is finished. Certified has to come before Open, which sets TLS from certified_.
 */
#include "client/session/FileSender.h"

#include "client/core/FileTexts.h"
#include "platform/PeerCertificate.h"

FileSender::FileSender(std::vector<FileSending::Source> sources, const FileFrames::TransferId& id,
                       std::uint16_t port)
    : socket_(port), sending_(std::move(sources), id) {
    finish_.setSingleShot(true);
    finish_.setInterval(FinishMs);
    // If the queue does not drain within FinishMs, the connection is closed anyway and Gone is
    // called from here.
    QObject::connect(&finish_, &QTimer::timeout, [this] {
        socket_.Close();
        Gone();
    });
    socket_.OnFinished = [this] { Gone(); };
    paced_.setSingleShot(true);
    QObject::connect(&paced_, &QTimer::timeout, [this] { Pump(); });
    check_.setSingleShot(true);
    check_.setInterval(0);
    QObject::connect(&check_, &QTimer::timeout, [this] { Pump(); });
    answer_.setSingleShot(true);
    answer_.setInterval(AnswerMs);
    QObject::connect(&answer_, &QTimer::timeout,
                     [this] { End(MessageText(FileTexts::CannotReceive)); });
    socket_.OnConnect = [this] {
        socket_.SendText(sending_.OfferFrame());
        // Starting a running timer restarts it, so the receiver has the full AnswerMs from the
        // offer, not what connecting left over.
        answer_.start();
    };
    socket_.OnSecured = [this](const std::string&) {
        if (PeerCertificate::ProvenName(socket_.PeerCertificate(), issuer_) == expects_) {
            return true;
        }
        End(MessageText(FileTexts::NotTheOneCalled));
        return false;
    };
    socket_.OnHandshakeFailed = [this] { End(MessageText(FileTexts::NoTls)); };
    socket_.OnFail = [this] { End(MessageText(FileTexts::Unreachable)); };
    socket_.OnDisconnect = [this] { End(MessageText(FileTexts::LinkLost)); };
    socket_.OnRead = [this](std::string_view bytes) { Read(bytes); };
    socket_.OnWritten = [this] { Pump(); };
}

void FileSender::Certified(const QSslCertificate& certificate, const QSslKey& key,
                           const QSslCertificate& issuer) {
    certified_ = true;
    issuer_ = issuer;
    socket_.SetIdentity(certificate, key);
}

void FileSender::Open(const std::string& address, const MessageText& expects) {
    expects_ = expects;
    socket_.SetAddress(address);
    socket_.SetTls(certified_);
    // A hub that takes the hello in silence (an older client's) is no receiver of files.
    answer_.start();
    socket_.Open();
}

void FileSender::Cancel() {
    Apply(sending_.Cancel(MessageText(FileTexts::SenderCancelled)));
}

void FileSender::Read(std::string_view bytes) {
    reader_.Add(bytes);
    while (!ended_) {
        const auto frame = reader_.Next();
        if (!frame) {
            break;
        }
        // Any whole frame shows that the other side understands, so the timer stops and its user
        // may take as long as they like to decide.
        answer_.stop();
        // Only the first Asked is handled here; a repeated one goes to FileSending like any other
        // frame.
        if (frame->FrameKind == FileFrames::Kind::Asked && !asked_) {
            asked_ = true;
            if (OnAsked) {
                OnAsked();
            }
            continue;
        }
        Apply(sending_.Take(*frame));
        Pump();
    }
    if (reader_.Broken()) {
        // Whatever answered is no program that takes files (before the offer was asked about),
        // or speaks out of turn.
        End(MessageText(asked_ ? FileTexts::Garbled : FileTexts::CannotReceive));
    }
}

void FileSender::Pump() {
    while (!ended_ && sending_.Streaming() && socket_.Queued() < QueueBytes) {
        if (pace_ != nullptr) {
            if (const std::int64_t wait = pace_->WaitMs(); wait > 0) {
                // OnWritten can call Pump during the wait; the timer already running is kept, not
                // pushed back.
                if (!paced_.isActive()) {
                    paced_.start(static_cast<int>(wait));
                }
                return;
            }
        }
        const FileSending::Step step = sending_.Next(FileFrames::DataBytes);
        if (pace_ != nullptr) {
            pace_->Spend(step.Send.size());
        }
        Apply(step);
        // The receiver's pieces are compared a few at a time, the event loop turning between.
        if (!ended_ && sending_.Checking()) {
            check_.start();
            return;
        }
    }
}

void FileSender::Apply(const FileSending::Step& step) {
    if (!step.Send.empty()) {
        // Sent before the end is handled, so a last frame is in the queue when End finishes the
        // socket.
        socket_.SendText(step.Send);
        if (OnProgress) {
            OnProgress(sending_.Sent(), sending_.Total());
        }
    }
    if (step.Ended) {
        End(step.Ended);
    } else if (step.Confirmed) {
        End(std::nullopt);
    }
}

void FileSender::End(const std::optional<MessageText>& reason) {
    if (ended_) {
        return;
    }
    // Set before the socket and OnEnded are touched, so a callback that comes back into End
    // returns at once and the first reason stands.
    ended_ = true;
    answer_.stop();
    check_.stop();
    paced_.stop();
    // What is queued (the cancel that says why) goes before the connection closes.
    finish_.start();
    socket_.Finish();
    if (OnEnded) {
        OnEnded(reason);
    }
}

void FileSender::Gone() {
    // Both OnFinished and the timer lead here, so gone_ lets OnGone run once, and ended_ keeps it
    // from running before there is a result.
    if (gone_ || !ended_) {
        return;
    }
    gone_ = true;
    finish_.stop();
    if (OnGone) {
        OnGone();
    }
}

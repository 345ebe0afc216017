/*
 * Receives files over the hub's connections, each known by its serial. Read gathers bytes into
 * frames: the first goes to Offer, later ones to the connection's FileReceiving, whose steps Apply
 * sends and reports. An offer that is not refused waits in incoming_ for Answer, Refuse or Cancel.
 * End erases the entry, so after a call that may end a transfer the serial has to be looked up
 * again. A connection ended with a reason stays in draining_ until it is gone.
 */
#include "client/session/FileReceiver.h"

#include <QTimer>
#include <algorithm>

#include "client/core/FileTexts.h"
#include "client/session/Hub.h"
#include "platform/TcpListener.h"

FileReceiver::FileReceiver(Hub& hub, TransferLimits limits, bool refuseUnproven)
    : hub_(hub), limits_(std::move(limits)), refuseUnproven_(refuseUnproven) {
    hub_.OnFileRead = [this](TcpConnection& connection, std::string_view bytes,
                             const HubPeer& from) { Read(connection, bytes, from); };
    hub_.OnFileGone = [this](std::uint64_t serial) {
        draining_.erase(serial);
        if (incoming_.count(serial) > 0) {
            End(serial, MessageText(FileTexts::LinkLost));
        }
    };
}

FileReceiver::~FileReceiver() {
    // Both handlers capture `this`, and the hub outlives this object, so they are cleared here.
    hub_.OnFileRead = nullptr;
    hub_.OnFileGone = nullptr;
}

void FileReceiver::Read(TcpConnection& connection, std::string_view bytes, const HubPeer& from) {
    const std::uint64_t serial = connection.Serial();
    // Comes before anything else: bytes after the end are not counted against the pace, and
    // incoming_[serial] below would otherwise make a new entry and read the leftovers as a new
    // offer.
    if (draining_.count(serial) > 0) {
        return;
    }
    Pace(connection, bytes.size());
    // No entry means these are the connection's first bytes, so the timer is set once. The
    // connection is its context, so the timer dies with it.
    if (incoming_.count(serial) == 0) {
        // The offer comes whole soon, or the connection goes: a sender that opens with a byte
        // and stalls holds no descriptor for long.
        QTimer::singleShot(OfferLimitMs, &connection, [this, serial] {
            const auto found = incoming_.find(serial);
            if (found != incoming_.end() && !found->second.Receiving) {
                End(serial, MessageText(FileTexts::Garbled));
            }
        });
    }
    // The reference stays valid while other entries of the map come and go, but not once this one
    // is erased. Offer and Apply can erase it, so the loop checks for the serial after each of
    // them and returns before touching `incoming` again.
    Incoming& incoming = incoming_[serial];
    incoming.Reader.Add(bytes);
    while (const auto frame = incoming.Reader.Next()) {
        if (!incoming.Receiving) {
            Offer(connection, *frame, from);
            if (incoming_.count(serial) == 0) {
                return;
            }
            continue;
        }
        const FileReceiving::Step step = incoming.Receiving->Take(*frame);
        Apply(serial, step);
        if (incoming_.count(serial) == 0) {
            return;
        }
    }
    if (incoming.Reader.Broken()) {
        End(serial, MessageText(FileTexts::Garbled));
    }
}

void FileReceiver::Pace(TcpConnection& connection, std::size_t bytes) {
    if (pace_ == nullptr) {
        return;
    }
    // The bytes are already here, so they are counted first and the wait that results delays the
    // next read.
    pace_->Spend(bytes);
    if (const std::int64_t wait = pace_->WaitMs(); wait > 0) {
        connection.HoldReading();
        QTimer::singleShot(static_cast<int>(wait), &connection,
                           [&connection] { connection.GoOnReading(); });
    }
}

void FileReceiver::Offer(TcpConnection& connection, const FileFrames::FrameView& frame,
                         const HubPeer& from) {
    const std::uint64_t serial = connection.Serial();
    if (frame.FrameKind == FileFrames::Kind::Again) {
        FileFrames::TransferId id{};
        // An id of any other length closes the connection without calling OnAgain.
        const bool whole = frame.Payload.size() == id.size();
        if (whole) {
            std::copy(frame.Payload.begin(), frame.Payload.end(), id.begin());
        }
        // Erasing destroys the Reader the frame came from, so the id is copied out beforehand.
        incoming_.erase(serial);
        connection.Close();
        if (whole && OnAgain) {
            OnAgain(id, from);
        }
        return;
    }
    // A first frame of any other kind is treated like an offer that does not decode.
    const auto offer = frame.FrameKind == FileFrames::Kind::Offer
                           ? FileFrames::DecodeOffer(frame.Payload)
                           : std::nullopt;
    if (!offer) {
        End(serial, MessageText(FileTexts::Garbled));
        return;
    }
    // The limits' reason comes before the one for unproven senders, and the check for a second
    // copy of the transfer replaces either.
    std::optional<MessageText> refusal = limits_.Refusal(*offer);
    if (!refusal && refuseUnproven_ && !from.ProvenName) {
        refusal = MessageText(FileTexts::UnprovenRefused);
    }
    // The same transfer twice at once would write the same parts.
    for (const auto& [other, incoming] : incoming_) {
        if (other != serial && incoming.Receiving && incoming.Receiving->Offer().Id == offer->Id) {
            refusal = MessageText(FileTexts::AlreadyReceiving);
        }
    }
    if (refusal) {
        connection.SendText(FileFrames::Encode(FileFrames::Kind::Decline, *refusal));
        // Erased directly and not through End, so OnEnded is not called for an offer that OnOffer
        // never announced.
        incoming_.erase(serial);
        connection.Close();
        return;
    }
    incoming_[serial].Receiving = std::make_unique<FileReceiving>(*offer, folder_);
    // Sent before OnOffer, because the handler may answer at once and its frames have to follow
    // this one.
    connection.SendText(FileFrames::Encode(FileFrames::Kind::Asked, {}));
    if (OnOffer) {
        OnOffer({serial, *offer, from.ProvenName, from.RemoteAddress});
    }
}

void FileReceiver::Answer(std::uint64_t serial, bool yes) {
    const auto found = incoming_.find(serial);
    TcpConnection* connection = hub_.Find(serial);
    if (found == incoming_.end() || connection == nullptr) {
        return;
    }
    if (!yes) {
        Refuse(serial, MessageText(FileTexts::Declined));
        return;
    }
    // The folder may have been changed since the offer came.
    found->second.Receiving =
        std::make_unique<FileReceiving>(found->second.Receiving->Offer(), folder_);
    // Accepting may end the transfer inside Apply; CheckLater looks the serial up again and then
    // does nothing.
    Apply(serial, found->second.Receiving->Accept());
    CheckLater(serial);
}

// The pieces a part holds are checked a few at a time, the event loop turning between: the
// window and the calls go on while gigabytes are hashed again.
void FileReceiver::CheckLater(std::uint64_t serial) {
    const auto found = incoming_.find(serial);
    TcpConnection* connection = hub_.Find(serial);
    if (found == incoming_.end() || connection == nullptr || !found->second.Receiving ||
        !found->second.Receiving->Checking()) {
        return;
    }
    // One timer runs one CheckSome and then asks for the next, until Checking() is false. The
    // transfer may end between two turns, so the callback finds its entry anew.
    QTimer::singleShot(0, connection, [this, serial] {
        const auto checking = incoming_.find(serial);
        if (checking != incoming_.end() && checking->second.Receiving) {
            Apply(serial, checking->second.Receiving->CheckSome());
            CheckLater(serial);
        }
    });
}

void FileReceiver::Refuse(std::uint64_t serial, const MessageText& reason) {
    // The reason goes out before End, which starts the wait for the close. With the connection
    // already gone, the transfer still ends and is reported.
    if (TcpConnection* connection = hub_.Find(serial); connection != nullptr) {
        connection->SendText(FileFrames::Encode(FileFrames::Kind::Decline, reason));
    }
    End(serial, reason);
}

void FileReceiver::Cancel(std::uint64_t serial) {
    if (TcpConnection* connection = hub_.Find(serial); connection != nullptr) {
        connection->SendText(FileFrames::Encode(FileFrames::Kind::Cancel, {}));
    }
    End(serial, MessageText(FileTexts::SenderCancelled));
}

void FileReceiver::Apply(std::uint64_t serial, const FileReceiving::Step& step) {
    const auto found = incoming_.find(serial);
    TcpConnection* connection = hub_.Find(serial);
    if (found == incoming_.end()) {
        return;
    }
    if (connection != nullptr && !step.Send.empty()) {
        connection->SendText(step.Send);
    }
    // Finished and FinishedHashes run in parallel, one hash for each file. Files are reported
    // before the end is, so OnFile for the last one comes ahead of OnEnded.
    for (std::size_t i = 0; i < step.Finished.size(); ++i) {
        if (OnFile) {
            OnFile(serial, step.Finished[i], step.FinishedHashes[i]);
        }
    }
    const FileReceiving& receiving = *found->second.Receiving;
    if (OnProgress && !receiving.Checking()) {
        OnProgress(serial, receiving.Received(), receiving.Total());
    }
    // A reason in the step wins over Done(), so a transfer is reported complete only when the step
    // gave none.
    if (step.Ended) {
        End(serial, step.Ended);
    } else if (receiving.Done()) {
        End(serial, std::nullopt);
    }
}

void FileReceiver::End(std::uint64_t serial, const std::optional<MessageText>& reason) {
    // Makes ending twice harmless: after a Cancel, for example, a second End finds no entry and
    // OnEnded is not called again.
    if (incoming_.erase(serial) == 0) {
        return;
    }
    // Without a reason every file arrived, and the connection is left for the sender to close, as
    // FileSender does once it has the confirmation.
    if (TcpConnection* connection = hub_.Find(serial); connection != nullptr && reason) {
        // Closing with the sender's bytes still coming in would reset the connection, and the
        // reset can overtake the frame that says why: the sender is given a moment to close
        // first, and what it still sends meanwhile is read and dropped.
        draining_.insert(serial);
        QTimer::singleShot(DrainMs, connection, [connection] { connection->Close(); });
    }
    if (OnEnded) {
        OnEnded(serial, reason);
    }
}

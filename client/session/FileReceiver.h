#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "client/core/FilePace.h"
#include "client/core/FileReceiving.h"
#include "client/core/HubRelay.h"
#include "client/core/TransferLimits.h"
#include "common/FileFrames.h"

class Hub;
class TcpConnection;

// The files others send to this user: the hub hands over each file connection's bytes; an
// offer the administrator's limits (or the rule on unproven senders) refuse is declined at
// once with the reason, any other is answered "asked" and put to the user; a yes receives it
// into the download folder. One transfer per connection; a connection that opens with a request
// to offer a transfer again carries nothing else.
class FileReceiver {
  public:
    struct Offered {
        std::uint64_t Serial = 0;
        FileFrames::FileOffer Offer;
        // What the sender proved; none when it proved nothing (shown "未验证：" as calls are).
        std::optional<MessageText> ProvenName;
        std::string Address;
    };

    // An offer's frame is whole this soon after its connection's first byte.
    static constexpr int OfferLimitMs = 30000;

    // A transfer that ended here leaves its sender this long to close first.
    static constexpr int DrainMs = 5000;

    FileReceiver(Hub& hub, TransferLimits limits, bool refuseUnproven);
    ~FileReceiver();
    FileReceiver(const FileReceiver&) = delete;
    FileReceiver& operator=(const FileReceiver&) = delete;

    // The rate reading keeps to, shared with others; none reads as fast as the bytes come.
    void SetPace(FilePace* pace) { pace_ = pace; }
    // Where accepted files go from now on.
    void SetFolder(const std::filesystem::path& folder) { folder_ = folder; }

    // The user's answer to OnOffer; nothing when that sender has gone.
    void Answer(std::uint64_t serial, bool yes);
    // Declines an offer unasked, telling the sender `reason`.
    void Refuse(std::uint64_t serial, const MessageText& reason);
    // Ends a transfer from this side, telling the sender.
    void Cancel(std::uint64_t serial);
    std::size_t Transfers() const { return incoming_.size(); }

    // An offer for the user to answer.
    std::function<void(const Offered&)> OnOffer;
    // Bytes arrived: how many of the total have.
    std::function<void(std::uint64_t serial, std::uint64_t received, std::uint64_t total)>
        OnProgress;
    // A file took its final name.
    std::function<void(std::uint64_t serial, const std::filesystem::path& file,
                       const FileFrames::Digest& hash)>
        OnFile;
    // The receiver of a transfer of this user's that broke off asks for it again (its id);
    // whether `from` is that receiver is for the handler to judge.
    std::function<void(const FileFrames::TransferId& id, const HubPeer& from)> OnAgain;
    // The transfer ended: none when every file arrived, else why not.
    std::function<void(std::uint64_t serial, const std::optional<MessageText>& reason)> OnEnded;

  private:
    struct Incoming {
        FileFrames::Reader Reader;
        // Made once a whole offer came (the user is then being asked); none before.
        std::unique_ptr<FileReceiving> Receiving;
    };

    void Read(TcpConnection& connection, std::string_view bytes, const HubPeer& from);
    // Counts what came against the pace, and holds the connection's reading while it is ahead.
    void Pace(TcpConnection& connection, std::size_t bytes);
    void Offer(TcpConnection& connection, const FileFrames::FrameView& frame, const HubPeer& from);
    // Sends what a step says, tells its news, and ends the transfer when it ended.
    void Apply(std::uint64_t serial, const FileReceiving::Step& step);
    void CheckLater(std::uint64_t serial);
    void End(std::uint64_t serial, const std::optional<MessageText>& reason);

    Hub& hub_;
    TransferLimits limits_;
    bool refuseUnproven_;
    std::filesystem::path folder_;
    FilePace* pace_ = nullptr;
    std::map<std::uint64_t, Incoming> incoming_;
    // Connections whose transfer ended here, waiting for their senders to close.
    std::set<std::uint64_t> draining_;
};

#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/PeerReader.h"
#include "common/MessageText.h"
#include "common/Timings.h"
#include "platform/TcpClient.h"

// The chat connection: this client's one connection to a hub, its own at home or a callee's
// in a call. Once the user's name is proven it opens with TLS, showing the certificate, and
// stands only when the hub proves the name expected; a hub that speaks only in the clear (an
// older client) is called so, unless the administrator refuses unproven calls. What arrives
// comes read.
class ChatLink : public QObject {
  public:
    // A hub that takes a TLS hello in silence (an older client's) is called in the clear after
    // this long.
    static constexpr int HandshakeMs = Timings::ChatHandshakeMs;

    explicit ChatLink(bool refuseUnproven);

    // The name this user proves: the own hub must prove it too.
    void SetOwnName(const MessageText& name) { ownName_ = name; }
    // From now on the link shows `certificate` and checks the hub's against `issuer`.
    void Certified(const QSslCertificate& certificate, const QSslKey& key,
                   const QSslCertificate& issuer);
    // Closes whatever stands and connects to the hub at `address` and `port`, which must prove
    // `expects`.
    void Open(const std::string& address, std::uint16_t port, const MessageText& expects);
    // Closes at once; news of what stood or was under way is dropped.
    void Close();
    void Send(std::string_view text) { ClientSocketChat.SendText(text); }
    // The hub at the other end proved the name expected.
    bool Proven() const { return certified_ && ClientSocketChat.Tls(); }
    // The link goes in the clear although this user proves a name.
    bool Unprotected() const { return certified_ && !ClientSocketChat.Tls(); }

    const TcpClient& Socket() const { return ClientSocketChat; }

    // A callee's hub cannot be reached inside TLS although this user proves a name (an older
    // client's, or somebody in the middle resetting the hello): nothing goes in the clear until
    // the session has decided through StepDown.
    std::function<void(const MessageText& callee)> OnStepDown;
    // The session's decision about that step down: the call goes on in the clear, or is
    // abandoned saying `why`. A decision that a later opening made moot is dropped.
    void StepDown(bool inTheClear, const QString& why);

    // The connection stands; `unproven`: in the clear although this user could prove a name.
    std::function<void(bool unproven)> OnConnect;
    std::function<void(const PeerMessage&)> OnMessage;
    // The hub ended the connection.
    std::function<void()> OnLost;
    // No connection came of the attempt, or the own hub proved another name.
    std::function<void()> OnFail;
    // The hub cannot be trusted for this call (`why` says so), told once control is back in
    // the event loop.
    std::function<void(const QString& why)> OnAbandon;

  private:
    bool Secured();
    void InTheClear();
    void OpenInTheClear();
    bool Own() const { return expects_ == ownName_; }
    // Runs `hook` from the event loop, unless the link was opened or closed again meanwhile.
    void Later(const std::function<void()>& hook);
    void Abandon(const QString& why);

    TcpClient ClientSocketChat;
    QTimer handshake_;
    bool refuseUnproven_;
    bool certified_ = false;
    QSslCertificate issuer_;
    MessageText ownName_;
    MessageText expects_;
    // Counts the openings and closings, so that late news of an earlier one is dropped.
    std::uint64_t generation_ = 0;
    // The opening whose step down the session is deciding.
    std::optional<std::uint64_t> steppingDown_;
};

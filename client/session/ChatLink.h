#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/PeerReader.h"
#include "client/session/SessionConfig.h"
#include "common/MessageText.h"
#include "common/Timings.h"
#include "platform/TcpClient.h"

// The chat connection: this client's one connection to a hub, its own at home or a callee's
// in a call. Once the user's name is proven it opens with TLS, showing the certificate, and
// stands only when the hub proves the name expected; a hub that speaks only in the clear (an
// older client) is called so, unless the administrator refuses unproven calls. A callee seen
// proving its name once is never called in the clear again; another only on the user's yes.
// What arrives comes read.
class ChatLink : public QObject {
  public:
    // A hub that takes a TLS hello in silence (an older client's) is called in the clear after
    // this long.
    static constexpr int HandshakeMs = Timings::ChatHandshakeMs;

    // The administrator's rule and the callees seen proving their name are `config`'s.
    explicit ChatLink(SessionConfig& config);

    // The name this user proves (the own hub must prove it too), at the server at `server`.
    void SetOwner(const MessageText& name, const std::string& server) {
        ownName_ = name;
        server_ = server;
    }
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

    // How many members of the hub this link is in prove no name, as that hub said last.
    std::size_t UnprovenThere() const { return unprovenThere_; }

    // A callee's hub cannot be reached inside TLS although this user proves a name (an older
    // client's, or somebody in the middle resetting the hello), and the callee never proved a
    // name before: nothing goes in the clear unless `answer` is told yes. An answer that a
    // later opening made moot does nothing.
    std::function<void(const MessageText& callee, std::function<void(bool)> answer)> OnAskPlain;
    // The opening that was asked about has gone: the question goes too, unanswered.
    std::function<void()> OnQuestionGone;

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
    void AskPlain();
    // The decision about stepping down: in the clear, or abandoned saying `why`.
    void StepDown(bool inTheClear, const QString& why);

    TcpClient ClientSocketChat;
    QTimer handshake_;
    SessionConfig& config_;
    bool refuseUnproven_;
    std::string server_;
    std::size_t unprovenThere_ = 0;
    bool certified_ = false;
    QSslCertificate issuer_;
    MessageText ownName_;
    MessageText expects_;
    // Counts the openings and closings, so that late news of an earlier one is dropped.
    std::uint64_t generation_ = 0;
    // The opening whose step down the user is asked about.
    std::optional<std::uint64_t> steppingDown_;
};

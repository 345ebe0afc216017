#include "client/session/PresenceConnection.h"

#include <QRandomGenerator>

#include "common/RequestTexts.h"
#include "platform/GbkText.h"
#include "platform/Handler.h"

namespace {

const QString ServerLost = QStringLiteral("与服务器的连接已断开，正在重新连接");
const QString ServerBack = QStringLiteral("已重新连接服务器");
const QString ServerRefused = QStringLiteral("服务器不再接受本用户的登录，已停止重新连接");
const QString MessageTooLong = QStringLiteral("留言太长，没有发出");
// The connection to an old server, which speaks only in the clear.
const QString Unprotected = QStringLiteral("未加密");
const QString KeyChanged =
    QStringLiteral("服务器的身份已改变，没有发出任何内容；要接受新的密钥，请重新登录");

}  // namespace

PresenceConnection::PresenceConnection(SessionView& view, ClientState& state, SessionConfig& config,
                                       std::uint16_t port, Polls polls)
    : view_(view), state_(state), connection_(port, config), polls_(polls) {
    connection_.OnTrouble = [this](const std::exception& error) {
        view_.ShowError(FromGbk(error.what()));
    };
    connection_.OnConnect = [this] { Connected(); };
    connection_.OnReply = [this](std::string_view reply) { Read(reply); };
    connection_.OnLost = [this] { Lost(); };
    connection_.OnFinished = [this] { Ended(); };
    // Refused before anything was sent: away, as after any loss, and the reason said.
    connection_.OnKeyChanged = [this](const std::string&, const std::string&) {
        Lost();
        view_.ShowStatus(KeyChanged);
    };
    connection_.OnRefused = [this] {
        Lost();
        view_.ShowStatus(ServerConnection::InTheClear());
    };
    OnSignal(&poll_, &QTimer::timeout, this, [this] { PollTick(); });
    retry_.setSingleShot(true);
    OnSignal(&retry_, &QTimer::timeout, this, [this] { TryAgain(); });
}

void PresenceConnection::Start(const LogOnDetails& logOn) {
    link_.LoggedOn(logOn.Name, logOn.Password);
    poll_.start(polls_.FirstMs);
    connection_.SetAddress(logOn.Host);
    // The server knows the user by the address of the log-on: its certificate and board are
    // served only there.
    connection_.SetLocalAddress(logOn.LocalIP);
    connection_.Open();
}

void PresenceConnection::Close() {
    retry_.stop();
    poll_.stop();
    state_.UserNames.clear();
    // Nothing else goes out before the log-off.
    requests_.DropWaiting();
    switch (link_.Close(requests_.Unanswered())) {
        case ServerLink::CloseStep::LogOffNow:
            LogOff();
            break;
        case ServerLink::CloseStep::AwaitAnswer:
            break;
        case ServerLink::CloseStep::Nothing:
            connection_.Close();
            Ended();
            break;
    }
}

void PresenceConnection::LogOff() {
    requests_.Clear();
    connection_.Send(presence_.LogoutRequest(), false);
    connection_.Finish();
}

void PresenceConnection::Ended() {
    if (OnEnded) {
        OnEnded();
    }
}

void PresenceConnection::Connected() {
    retry_.stop();
    requests_.Clear();
    watching_ = false;
    presence_.AskAgain();
    certifying_ = false;
    Send(link_.Connected());
    MarkUnprotected();
    AskCertificate();
}

void PresenceConnection::Certify(std::string publicKeyPem) {
    certifyKey_ = std::move(publicKeyPem);
    AskCertificate();
}

// Only online, where no answer of the way back can be mistaken for it, and only inside TLS:
// a password and a key sent in the clear would prove nothing.
void PresenceConnection::AskCertificate() {
    if (certifyKey_.empty() || certifying_ || !link_.Online() || !connection_.Protected()) {
        return;
    }
    certifying_ = true;
    Send(link_.CertifyRequest(certifyKey_));
}

void PresenceConnection::MarkUnprotected() {
    if (connection_.IsConnected() && !connection_.Protected()) {
        view_.ShowStatus(Unprotected);
    }
}

void PresenceConnection::Read(std::string_view reply) {
    const ServerLink::Phase before = link_.Current();
    const bool askedChanges = requests_.UnansweredIs(RequestTexts::GetChanges);
    const PresenceUpdate update = presence_.Read(reply);
    // The standing poll's answer: news for the grid, nothing the queue or the way back waits
    // for (while closing, the log-off still waits for the answer it was waiting for).
    if (update.Changes && !askedChanges) {
        watching_ = false;
        if (link_.Online()) {
            view_.ShowOnline(update.Online);
            KeepWatching();
        }
        return;
    }
    const bool queued = requests_.Unanswered();
    if (!update.Changes && (askedChanges || (!queued && watching_))) {
        // Changes asked for and something else answered: a server of the design's, which
        // tells the address. The whole list, now and every poll from here on.
        presence_.FallBack();
        watching_ = false;
        if (queued) {
            SendNext(requests_.Answered());
        }
        Send(presence_.PollRequest());
        return;
    }
    const ServerLink::Outcome outcome = link_.Reply(update);
    switch (outcome.What) {
        case ServerLink::Outcome::Kind::Refused:
            requests_.Clear();
            connection_.Close();
            view_.ClearOnline();
            view_.ShowStatus(ServerRefused);
            return;
        case ServerLink::Outcome::Kind::Later:
            requests_.Clear();
            connection_.Close();
            view_.ShowStatus(FromGbk(update.Text));
            ScheduleRetry();
            return;
        case ServerLink::Outcome::Kind::LogOff:
            LogOff();
            return;
        case ServerLink::Outcome::Kind::Nothing:
        case ServerLink::Outcome::Kind::Back:
        case ServerLink::Outcome::Kind::LogOnAgain:
            break;
    }
    // The answer to a log-on of our own is no news for the status line.
    if (before != ServerLink::Phase::LoggingOn) {
        switch (update.What) {
            case PresenceUpdate::Show::UserNames:
                state_.UserNames = update.UserNames;
                break;
            case PresenceUpdate::Show::Online:
                view_.ShowOnline(update.Online);
                break;
            case PresenceUpdate::Show::Board:
                view_.ShowBoard(update.Text);
                if (OnBoard) {
                    OnBoard(update.Text);
                }
                break;
            case PresenceUpdate::Show::Status:
                view_.ShowStatus(FromGbk(update.Text));
                break;
            case PresenceUpdate::Show::Certificate:
                certifying_ = false;
                if (OnCertified) {
                    OnCertified(update.Text, connection_.ServerCertificate());
                }
                break;
        }
    }
    if (queued) {
        SendNext(requests_.Answered());
    }
    if (outcome.What == ServerLink::Outcome::Kind::Back) {
        view_.ShowStatus(ServerBack);
        // As after the log-on: the user list, then the board.
        Send(presence_.ConnectRequest());
        AskCertificate();
    } else if (outcome.What == ServerLink::Outcome::Kind::LogOnAgain) {
        Send(*outcome.Request);
    }
    if (before != ServerLink::Phase::LoggingOn && update.Request) {
        Send(*update.Request);
    }
    KeepWatching();
}

// The user is told at once, the rows are not left as if current, and the first try follows
// within seconds. A connection lost while closing ends the closing.
void PresenceConnection::Lost() {
    requests_.Clear();
    watching_ = false;
    const bool closing = link_.Current() == ServerLink::Phase::Closing;
    if (!link_.Lost()) {
        if (closing) {
            Ended();
        }
        return;
    }
    view_.ClearOnline();
    view_.ShowStatus(ServerLost);
    ScheduleRetry();
}

// A try that is still connecting when the next is due is given up for it, so a server that
// answers nothing at all costs no more than one pending attempt.
void PresenceConnection::TryAgain() {
    if (!link_.MayTry() || connection_.IsConnected()) {
        return;
    }
    ++connectAttempts_;
    connection_.Close();
    connection_.SetAddress(state_.ServerHost);
    connection_.Open();
    ScheduleRetry();
}

void PresenceConnection::ScheduleRetry() {
    retry_.start(ServerLink::RetryDelayMs(link_.NextAttempt(),
                                          QRandomGenerator::global()->generateDouble()));
}

// The first tick, shortly after the logon, sets the period for good. Away from the server,
// the status line keeps saying so, and the reminders still run.
void PresenceConnection::PollTick() {
    poll_.setInterval(polls_.IntervalMs);
    if (link_.Online()) {
        switch (presence_.Mode()) {
            case PresenceProtocol::Polling::Changes:
                KeepWatching();
                break;
            case PresenceProtocol::Polling::Asking:
                // One question at a time: a server slow to answer is not asked again.
                if (!requests_.UnansweredIs(RequestTexts::GetChanges)) {
                    Send(presence_.PollRequest());
                }
                break;
            case PresenceProtocol::Polling::FullLists:
                Send(presence_.PollRequest());
                break;
        }
    }
    view_.ShowStatus(QString());
    switch (link_.Current()) {
        case ServerLink::Phase::Refused:
            view_.ShowStatus(ServerRefused);
            break;
        case ServerLink::Phase::Away:
        case ServerLink::Phase::Checking:
        case ServerLink::Phase::LoggingOn:
            view_.ShowStatus(ServerLost);
            break;
        case ServerLink::Phase::Offline:
        case ServerLink::Phase::Connecting:
        case ServerLink::Phase::Online:
        case ServerLink::Phase::Closing:
        case ServerLink::Phase::Closed:
            break;
    }
    if (link_.Online()) {
        MarkUnprotected();
    }
}

void PresenceConnection::Send(MessageText request) {
    if (connection_.IsConnected() && !link_.Ending()) {
        SendNext(requests_.Send(std::move(request)));
    }
}

// A request that goes out takes the place of the poll standing at the server, which then
// goes unanswered (an answer already on its way is still taken).
void PresenceConnection::SendNext(std::optional<MessageText> request) {
    if (request) {
        watching_ = false;
        connection_.Send(*request);
    }
}

void PresenceConnection::KeepWatching() {
    if (presence_.Mode() != PresenceProtocol::Polling::Changes || watching_ || !requests_.Idle() ||
        !link_.Online() || !connection_.IsConnected()) {
        return;
    }
    watching_ = true;
    connection_.Send(presence_.PollRequest(), true, ServerConnection::WatchReplyWaitMs);
}

bool PresenceConnection::Unreachable(const QString& what) {
    if (connection_.IsConnected() && link_.Online()) {
        return false;
    }
    view_.ShowStatus(QStringLiteral("未连接服务器，") + what);
    return true;
}

void PresenceConnection::FetchBoard() {
    if (!Unreachable(QStringLiteral("取不到留言"))) {
        Send(presence_.FetchBoardRequest());
    }
}

void PresenceConnection::ClearBoard() {
    if (!Unreachable(QStringLiteral("留言没有清除"))) {
        Send(presence_.ClearBoardRequest());
    }
}

// Sent as typed: the server takes any recipient and any text. One the server would take in
// parts is not sent at all.
void PresenceConnection::LeaveMessage(std::string_view recipient, std::string_view content) {
    MessageText request = presence_.LeaveMessageRequest(recipient, content);
    if (request.size() > RequestTexts::MaxRequestBytes) {
        view_.ShowStatus(MessageTooLong);
    } else if (!Unreachable(QStringLiteral("留言没有发出"))) {
        Send(std::move(request));
    }
}

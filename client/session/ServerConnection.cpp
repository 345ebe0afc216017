#include "client/session/ServerConnection.h"

#include "common/ReplyForm.h"
#include "platform/Handler.h"

ServerConnection::ServerConnection(std::uint16_t port, QObject* parent)
    : QObject(parent), socket_(port) {
    socket_.SetJoinRule(ReplyJoinRule());
    socket_.OnConnect = [this] {
        if (OnConnect) {
            OnConnect();
        }
    };
    socket_.OnRead = [this](std::string_view reply) {
        replyWait_.stop();
        if (OnReply) {
            OnReply(reply);
        }
    };
    // Any byte from the server shows it is there, however long a board takes to come.
    socket_.OnBytes = [this] {
        if (replyWait_.isActive()) {
            replyWait_.start();
        }
    };
    socket_.OnDisconnect = [this] { Lost(); };
    // A first connection that never comes is a lost one too.
    socket_.OnFail = [this] { Lost(); };
    socket_.OnFinished = [this] {
        if (OnFinished) {
            OnFinished();
        }
    };
    replyWait_.setSingleShot(true);
    replyWait_.setInterval(ReplyWaitMs);
    OnSignal(&replyWait_, &QTimer::timeout, this, [this] {
        socket_.Close();
        Lost();
    });
}

void ServerConnection::Open() {
    socket_.Open();
}

void ServerConnection::Close() {
    replyWait_.stop();
    socket_.Close();
}

void ServerConnection::Finish() {
    replyWait_.stop();
    socket_.Finish();
}

void ServerConnection::Send(std::string_view request, bool answered) {
    if (!socket_.IsConnected()) {
        return;
    }
    socket_.SendText(request);
    if (answered) {
        replyWait_.start();
    }
}

void ServerConnection::Lost() {
    replyWait_.stop();
    if (OnLost) {
        OnLost();
    }
}

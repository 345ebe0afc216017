#include "gateway/ServerExchange.h"

#include "platform/GbkText.h"

namespace {

const QString NoServer = QStringLiteral("无法连接服务器");
const QString PlainServer =
    QStringLiteral("服务器没有用加密连接应答：网关不在不加密的连接上发出密码");
const QString OtherKey =
    QStringLiteral("服务器出示的密钥与网关记住的不符：没有发出任何内容，请告诉管理员");

}  // namespace

ServerExchange::ServerExchange(const std::string& server, std::uint16_t port, UserConfig config)
    : config_(std::move(config)), connection_(port, config_) {
    connection_.SetAddress(server);
    connection_.OnConnect = [this] {
        if (!connection_.Protected()) {
            Fail(PlainServer);
            return;
        }
        connection_.Send(request_);
    };
    connection_.OnReply = [this](std::string_view reply) {
        if (done_) {
            return;
        }
        done_ = true;
        const std::string localAddress = connection_.LocalAddress();
        connection_.Close();
        if (OnAnswer) {
            OnAnswer(reply, localAddress);
        }
    };
    connection_.OnLost = [this] { Fail(NoServer); };
    connection_.OnKeyChanged = [this](const std::string&, const std::string&) { Fail(OtherKey); };
    connection_.OnRefused = [this] { Fail(ServerConnection::InTheClear()); };
    connection_.OnTrouble = [this](const std::exception& error) { Fail(FromGbk(error.what())); };
}

void ServerExchange::Start(const MessageText& request) {
    request_ = request;
    connection_.Open();
}

void ServerExchange::Fail(const QString& why) {
    if (done_) {
        return;
    }
    done_ = true;
    connection_.Close();
    if (OnFailed) {
        OnFailed(why);
    }
}

#include "gateway/WebLogon.h"

#include "common/ReplyTexts.h"
#include "common/RequestTexts.h"
#include "platform/GbkText.h"

namespace {

const QString NoServer = QStringLiteral("无法连接服务器");
const QString PlainServer =
    QStringLiteral("服务器没有用加密连接应答：网关不在不加密的连接上发出密码");
const QString OtherKey =
    QStringLiteral("服务器出示的密钥与网关记住的不符：没有发出任何内容，请告诉管理员");

}  // namespace

WebLogon::WebLogon(const std::string& server, std::uint16_t port, UserConfig config)
    : config_(std::move(config)), connection_(port, config_), server_(server) {
    connection_.SetAddress(server);
    connection_.OnConnect = [this] {
        if (!connection_.Protected()) {
            Fail(PlainServer);
            return;
        }
        connection_.Send(RequestTexts::LoginRequest(name_, password_));
    };
    connection_.OnReply = [this](std::string_view reply) {
        if (done_) {
            return;
        }
        if (!reply.starts_with(ReplyTexts::LoggedOn)) {
            Fail(FromGbk(std::string(reply)));
            return;
        }
        done_ = true;
        const LogOnDetails details{server_, connection_.LocalAddress(), name_, password_};
        connection_.Close();
        if (OnLoggedOn) {
            OnLoggedOn(details);
        }
    };
    connection_.OnLost = [this] { Fail(NoServer); };
    connection_.OnKeyChanged = [this](const std::string&, const std::string&) { Fail(OtherKey); };
    connection_.OnRefused = [this] { Fail(ServerConnection::InTheClear()); };
    connection_.OnTrouble = [this](const std::exception& error) { Fail(FromGbk(error.what())); };
}

void WebLogon::Start(const MessageText& name, const MessageText& password) {
    name_ = name;
    password_ = password;
    connection_.Open();
}

void WebLogon::Fail(const QString& why) {
    if (done_) {
        return;
    }
    done_ = true;
    connection_.Close();
    if (OnFailed) {
        OnFailed(why);
    }
}

#include "client/windows/ServerTrustNotice.h"

#include "client/session/ServerConnection.h"
#include "platform/ErrorBox.h"
#include "platform/HostSetting.h"
#include "platform/KeyQuestion.h"
#include "platform/NoticeBox.h"

void AskAboutServerKeys(QWidget* dialog, ServerConnection& connection) {
    connection.OnKeyChanged = [dialog, &connection](const std::string& pinned,
                                                    const std::string& shown) {
        if (!HostSetting::SystemServerKey(connection.Address()).empty()) {
            NoticeBox::Show(dialog, QStringLiteral("服务器出示的密钥与管理员设定的不符：没有发出"
                                                   "任何内容，请告诉管理员"));
            return;
        }
        if (KeyQuestion::Ask(dialog, pinned, shown)) {
            connection.AcceptKey(shown);
            connection.Open();
        }
    };
    connection.OnRefused = [dialog] { NoticeBox::Show(dialog, ServerConnection::InTheClear()); };
    connection.OnTrouble = [](const std::exception& error) { ErrorBox::Show(error); };
}

bool MaySendPassword(QWidget* dialog, const ServerConnection& connection) {
    if (connection.Protected()) {
        return true;
    }
    const std::string& address = connection.Address();
    if (HostSetting::RefusePlainServers()) {
        NoticeBox::Show(dialog, QStringLiteral("服务器没有用加密连接应答，管理员不允许向它发出"
                                               "口令：没有发出"));
        return false;
    }
    if (HostSetting::PlainServerAccepted(address)) {
        return true;
    }
    if (!KeyQuestion::AskPlain(dialog, address)) {
        return false;
    }
    HostSetting::AcceptPlainServer(address);
    return true;
}

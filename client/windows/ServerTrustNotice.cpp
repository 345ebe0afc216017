#include "client/windows/ServerTrustNotice.h"

#include "client/session/ServerConnection.h"
#include "platform/KeyQuestion.h"

void ServerKeyChanged(QWidget* dialog, ServerConnection& connection, const std::string& pinned,
                      const std::string& shown) {
    if (KeyQuestion::Ask(dialog, pinned, shown)) {
        connection.AcceptKey(shown);
        connection.Open();
    }
}

QString ServerInTheClear() {
    return QStringLiteral("服务器没有用加密连接应答，而本机记住了它的密钥：没有发出任何内容");
}

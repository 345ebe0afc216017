#include "client/windows/ServerTrustNotice.h"

#include "client/session/ServerConnection.h"
#include "platform/KeyQuestion.h"
#include "platform/NoticeBox.h"

void AskAboutServerKeys(QWidget* dialog, ServerConnection& connection) {
    connection.OnKeyChanged = [dialog, &connection](const std::string& pinned,
                                                    const std::string& shown) {
        if (KeyQuestion::Ask(dialog, pinned, shown)) {
            connection.AcceptKey(shown);
            connection.Open();
        }
    };
    connection.OnRefused = [dialog] { NoticeBox::Show(dialog, ServerConnection::InTheClear()); };
}

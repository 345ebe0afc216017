#include "platform/KeyQuestion.h"

#include <QMessageBox>

namespace {

// Returned by reference, so that SetAnswerer can replace the one function that AskWarning
// consults.
std::function<bool(const QString&)>& Answerer() {
    static std::function<bool(const QString&)> answerer;
    return answerer;
}

}  // namespace

namespace KeyQuestion {

namespace {

bool AskWarning(QWidget* parent, const QString& text) {
    if (Answerer()) {
        return Answerer()(text);
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

bool AskPlain(QWidget* parent, const std::string& address) {
    return AskWarning(parent,
                      QStringLiteral("服务器 ") + QString::fromStdString(address) +
                          QStringLiteral(" 没有用加密连接应答：它可能是旧版的服务器，也可能是有人"
                                         "冒用了它的地址。\n\n口令将以明文发出，网上的其他人可"
                                         "能看到。仍然发出口令吗？"));
}

bool Ask(QWidget* parent, const std::string& pinned, const std::string& shown) {
    const QString text =
        QStringLiteral("服务器的身份已经改变，可能有人在冒充服务器。\n\n记住的密钥指纹：\n") +
        QString::fromStdString(pinned) + QStringLiteral("\n\n现在出示的密钥指纹：\n") +
        QString::fromStdString(shown) +
        QStringLiteral("\n\n只有管理员确认服务器换了密钥，才应接受新的密钥。接受新的密钥吗？");
    return AskWarning(parent, text);
}

// Setting an empty function brings the message box back.
void SetAnswerer(std::function<bool(const QString&)> answerer) {
    Answerer() = std::move(answerer);
}

}  // namespace KeyQuestion

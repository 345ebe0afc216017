#include "platform/KeyQuestion.h"

#include <QMessageBox>

namespace {

std::function<bool(const QString&)>& Answerer() {
    static std::function<bool(const QString&)> answerer;
    return answerer;
}

}  // namespace

namespace KeyQuestion {

bool Ask(QWidget* parent, const std::string& pinned, const std::string& shown) {
    const QString text =
        QStringLiteral("服务器的身份已经改变，可能有人在冒充服务器。\n\n记住的密钥指纹：\n") +
        QString::fromStdString(pinned) + QStringLiteral("\n\n现在出示的密钥指纹：\n") +
        QString::fromStdString(shown) +
        QStringLiteral("\n\n只有管理员确认服务器换了密钥，才应接受新的密钥。接受新的密钥吗？");
    if (Answerer()) {
        return Answerer()(text);
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void SetAnswerer(std::function<bool(const QString&)> answerer) {
    Answerer() = std::move(answerer);
}

}  // namespace KeyQuestion

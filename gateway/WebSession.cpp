#include "gateway/WebSession.h"

#include <openssl/crypto.h>
#include <QWebSocket>

#include "platform/Handler.h"

WebSession::WebSession(UserConfig config, const SessionSettings& settings, int graceMs)
    : config_(std::move(config)), session_(view_, config_, settings) {
    view_.Send = [this](const QJsonObject& message) {
        const QString text = PageView::Text(message);
        for (QWebSocket* page : pages_) {
            page->sendTextMessage(text);
        }
    };
    grace_.setSingleShot(true);
    grace_.setInterval(graceMs);
    OnSignal(&grace_, &QTimer::timeout, &session_, [this] {
        if (pages_.empty() && OnAbandoned) {
            OnAbandoned();
        }
    });
}

WebSession::~WebSession() {
    view_.Send = nullptr;
}

void WebSession::LogOn(const LogOnDetails& details) {
    config_.MakeFolder();
    session_.LogOn(details);
    name_ = details.Name;
    password_ = details.Password;
}

// Compared in a time that does not tell how much of a guess was right.
bool WebSession::Holds(const MessageText& name, const MessageText& password) const {
    return !name_.empty() && name == name_ && password.size() == password_.size() &&
           CRYPTO_memcmp(password.data(), password_.data(), password.size()) == 0;
}

void WebSession::Attach(QWebSocket* page) {
    pages_.insert(page);
    grace_.stop();
    for (const QJsonObject& message : view_.State()) {
        page->sendTextMessage(PageView::Text(message));
    }
}

void WebSession::Detach(QWebSocket* page) {
    pages_.erase(page);
    if (pages_.empty()) {
        grace_.start();
    }
}

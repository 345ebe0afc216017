#include "gateway/WebSession.h"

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

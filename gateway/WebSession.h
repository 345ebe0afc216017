#pragma once

#include <QJsonObject>
#include <QTimer>
#include <functional>
#include <set>

#include "client/session/ClientSession.h"
#include "gateway/PageView.h"
#include "gateway/UserConfig.h"

class QWebSocket;

// One browser user's session on the gateway: the client's own session, with the user's
// settings and folder, shown by every page open for it. With no page left it ends after its
// grace, unless a page comes back first.
class WebSession {
  public:
    WebSession(UserConfig config, const SessionSettings& settings, int graceMs);
    ~WebSession();

    ClientSession& Session() { return session_; }
    PageView& View() { return view_; }

    // `page` shows the session from now on, and is told where it stands.
    void Attach(QWebSocket* page);
    void Detach(QWebSocket* page);
    // The grace ran out with no page back.
    std::function<void()> OnAbandoned;

    // Goes online with the log-on the server took, whose password is kept in memory, as the
    // session keeps it, to tell the user's own pages from others. Throws SocketError as
    // ClientSession::LogOn does.
    void LogOn(const LogOnDetails& details);
    // `name` and `password` are this session's user's.
    bool Holds(const MessageText& name, const MessageText& password) const;

  private:
    UserConfig config_;
    PageView view_;
    ClientSession session_;
    std::set<QWebSocket*> pages_;
    QTimer grace_;
    MessageText name_;
    MessageText password_;
};

#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "client/core/ClientState.h"
#include "gateway/UserConfig.h"
#include "gateway/core/AddressLimits.h"
#include "gateway/core/SessionTokens.h"

class QWebSocket;
class ServerExchange;
class WebSession;

struct GatewaySettings {
    // The server the browser users log on to, as any client reaches it.
    std::string Server = "127.0.0.1";
    std::uint16_t ServerPort = 6666;
    // Where the users' folders and the gateway's pin are kept, owner-only.
    std::filesystem::path DataFolder;
    // The built page, served as it lies there.
    std::filesystem::path PageFolder;
    // Every browser session's hub listens in this range.
    std::uint16_t HubFirst = 20000;
    std::uint16_t HubLast = 20999;
    // A session whose last page went (closed, reloading, the network gone) ends after this.
    int GraceMs = 30000;
    UserConfig::Rules Rules;
    // What one browser address may do.
    AddressLimits::Most Limits;
};

// The gateway: it serves the browser client over HTTPS (the page's files, and one WebSocket
// per open page) and hosts, for every browser user logged on, a session of the client's own
// code, which the page shows. A page speaks only for its own session: the one it logged on, or
// the one its cookie names.
class Gateway : public QAbstractHttpServer {
  public:
    explicit Gateway(GatewaySettings settings);
    ~Gateway() override;

    // Listens inside TLS; the port listened on, 0 when it cannot listen.
    quint16 Listen(const QHostAddress& address, quint16 port, const QSslConfiguration& tls);
    std::size_t Sessions() const { return sessions_.size(); }

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    struct Page {
        QWebSocket* Socket = nullptr;
        std::string Address;
        std::optional<std::uint64_t> Session;
        // The request to the server under way for the page, before a session stands.
        std::unique_ptr<ServerExchange> Exchange;
    };

    bool ServeFile(const QHttpServerRequest& request, QTcpSocket* socket);
    void ExchangeTicket(const QHttpServerRequest& request, QTcpSocket* socket);
    void PageConnected();
    void PageGone(QWebSocket* socket);
    void Read(Page& page, const QString& text);
    void Command(Page& page, const QString& kind, const QJsonObject& message);
    void LogOn(Page& page, const QJsonObject& message);
    // "register" and "modify": the registration dialog's two requests.
    void Register(Page& page, const QJsonObject& message, bool modify);
    // Sends `request` for the user `name` at `page`, once the page's address may; `answered`
    // gets the server's reply, and `failedKind` names what the page is told otherwise.
    using Answered = std::function<void(QWebSocket* socket, std::string_view reply,
                                        const std::string& localAddress)>;
    void Exchange(Page& page, const MessageText& name, const MessageText& request,
                  const char* failedKind, Answered answered);
    void LoggedOn(QWebSocket* socket, const LogOnDetails& details);
    void Attach(Page& page, std::uint64_t session);
    // What the page that logged on is told, with the ticket for the session's cookie.
    QJsonObject LoggedOnMessage(const MessageText& name, std::uint64_t session);
    // The session logs off, asked by its page or after its grace.
    void EndSession(std::uint64_t session);
    // The session has ended, logged off or given up by itself.
    void Ended(std::uint64_t session);
    void TellLoggedOff(std::uint64_t session);
    static void Tell(QWebSocket* socket, const QJsonObject& message);

    GatewaySettings settings_;
    AddressLimits limits_;
    SessionTokens tokens_;
    // The page's files by the path they are asked for.
    std::map<QString, std::filesystem::path> files_;
    std::map<QWebSocket*, Page> pages_;
    std::map<std::uint64_t, std::unique_ptr<WebSession>> sessions_;
    // Sessions logging off, until their log-off has left.
    std::map<std::uint64_t, std::unique_ptr<WebSession>> ending_;
    std::uint64_t nextSession_ = 1;
};

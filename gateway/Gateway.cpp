#include "gateway/Gateway.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSslServer>
#include <QWebSocket>
#include <chrono>

#include "client/session/ClientSession.h"
#include "common/ReplyTexts.h"
#include "common/RequestTexts.h"
#include "gateway/ServerExchange.h"
#include "gateway/WebSession.h"
#include "gateway/core/PageRules.h"
#include "platform/GbkText.h"
#include "platform/SocketError.h"

namespace fs = std::filesystem;

namespace {

// A message from a page is a small object; a talk line or a message for a board fits in it.
constexpr qint64 MostMessageBytes = 256 * 1024;

const QString NotUnderstood = QStringLiteral("网关无法理解页面发来的消息");
const QString TooMany = FromGbk(std::string(ReplyTexts::TooManyTries));
const QString NotLoggedOn = QStringLiteral("尚未登录");
const QString AlreadyLoggedOn = QStringLiteral("已经登录");
const QString NotListed = QStringLiteral("对方不在在线列表中");
const QString NoHub = QStringLiteral("网关没有可用的端口，无法上线");

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// 32 random bytes from the system's generator, as URL-safe text.
std::string RandomToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / 4);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

QByteArray ContentType(const fs::path& file) {
    static const std::map<std::string, QByteArray> types{{".html", "text/html; charset=utf-8"},
                                                         {".js", "text/javascript; charset=utf-8"},
                                                         {".css", "text/css; charset=utf-8"},
                                                         {".svg", "image/svg+xml"},
                                                         {".png", "image/png"},
                                                         {".ico", "image/x-icon"},
                                                         {".json", "application/json"},
                                                         {".wav", "audio/wav"}};
    const auto type = types.find(file.extension().string());
    return type != types.end() ? type->second : QByteArray("application/octet-stream");
}

using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

// Every answer carries the page's rules, whatever it is.
void Respond(QHttpServerResponder& responder, QHttpServerResponder::StatusCode status,
             Headers headers = {}, const QByteArray& body = {}) {
    headers.insert(headers.end(),
                   {{"Content-Security-Policy",
                     QByteArray(PageRules::ContentSecurityPolicy.data(),
                                static_cast<qsizetype>(PageRules::ContentSecurityPolicy.size()))},
                    {"X-Content-Type-Options", "nosniff"},
                    {"Referrer-Policy", "no-referrer"},
                    {"X-Frame-Options", "DENY"},
                    {"Strict-Transport-Security", "max-age=31536000"},
                    {"Cache-Control", "no-store"},
                    {"Content-Length", QByteArray::number(body.size())}});
    responder.writeStatusLine(status);
    for (const auto& [name, value] : headers) {
        responder.writeHeader(name, value);
    }
    responder.writeBody(body);
}

QJsonObject WithText(const char* kind, const QString& text) {
    return QJsonObject{{QStringLiteral("t"), QString::fromLatin1(kind)},
                       {QStringLiteral("text"), text}};
}

}  // namespace

Gateway::Gateway(GatewaySettings settings)
    : settings_(std::move(settings)),
      limits_(SteadyMs, settings_.Limits),
      tokens_(SteadyMs, RandomToken) {
    std::error_code error;
    fs::create_directories(settings_.DataFolder, error);
    fs::permissions(settings_.DataFolder, fs::perms::owner_all, error);
    // Only what lies in the page's folder when the gateway starts is served, by its own path:
    // nothing a request names can reach beyond it.
    if (fs::is_directory(settings_.PageFolder, error)) {
        for (const fs::directory_entry& entry :
             fs::recursive_directory_iterator(settings_.PageFolder, error)) {
            if (entry.is_regular_file(error)) {
                const fs::path relative = fs::relative(entry.path(), settings_.PageFolder, error);
                files_[QStringLiteral("/") + QString::fromStdString(relative.generic_string())] =
                    entry.path();
            }
        }
    }
    const auto index = files_.find(QStringLiteral("/index.html"));
    if (index != files_.end()) {
        files_[QStringLiteral("/")] = index->second;
    }
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] { PageConnected(); });
}

Gateway::~Gateway() {
    for (auto& [id, session] : sessions_) {
        session->Session().Close();
    }
}

quint16 Gateway::Listen(const QHostAddress& address, quint16 port, const QSslConfiguration& tls) {
    auto* server = new QSslServer(this);
    server->setSslConfiguration(tls);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

bool Gateway::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString path = request.url().path();
    if (path == QStringLiteral("/ws")) {
        // A page of another site gets no WebSocket: refused before the upgrade.
        return request.value("upgrade").toLower() == "websocket" &&
               PageRules::SameOrigin(request.value("origin").toStdString(),
                                     request.value("host").toStdString());
    }
    if (path == QStringLiteral("/session") &&
        request.method() == QHttpServerRequest::Method::Post) {
        ExchangeTicket(request, socket);
        return true;
    }
    if (request.method() == QHttpServerRequest::Method::Get) {
        return ServeFile(request, socket);
    }
    return false;
}

void Gateway::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    Respond(responder, request.url().path() == QStringLiteral("/ws")
                           ? QHttpServerResponder::StatusCode::Forbidden
                           : QHttpServerResponder::StatusCode::NotFound);
}

bool Gateway::ServeFile(const QHttpServerRequest& request, QTcpSocket* socket) {
    const auto file = files_.find(request.url().path());
    if (file == files_.end()) {
        return false;
    }
    QFile content(QString::fromStdString(file->second.string()));
    if (!content.open(QIODevice::ReadOnly)) {
        return false;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    Respond(responder, QHttpServerResponder::StatusCode::Ok,
            {{"Content-Type", ContentType(file->second)}}, content.readAll());
    return true;
}

// The page that logged on hands back its ticket, from a page of the gateway's own, and gets
// the session's cookie for it.
void Gateway::ExchangeTicket(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    const std::optional<std::string> token =
        PageRules::SameOrigin(request.value("origin").toStdString(),
                              request.value("host").toStdString())
            ? tokens_.Redeem(request.body().trimmed().toStdString())
            : std::nullopt;
    if (!token) {
        Respond(responder, QHttpServerResponder::StatusCode::Forbidden);
        return;
    }
    Respond(responder, QHttpServerResponder::StatusCode::NoContent,
            {{"Set-Cookie", QByteArray::fromStdString(PageRules::SessionCookie(*token))}});
}

void Gateway::PageConnected() {
    while (hasPendingWebSocketConnections()) {
        QWebSocket* socket = nextPendingWebSocketConnection().release();
        socket->setParent(this);
        const std::string address = socket->peerAddress().toString().toStdString();
        // Checked before the upgrade already; checked again on the socket itself.
        if (!PageRules::SameOrigin(socket->origin().toStdString(),
                                   socket->request().rawHeader("Host").toStdString()) ||
            !limits_.MayOpenPage(address)) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        socket->setMaxAllowedIncomingMessageSize(MostMessageBytes);
        Page& page = pages_[socket];
        page.Socket = socket;
        page.Address = address;
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) {
                    const auto page = pages_.find(socket);
                    if (page != pages_.end()) {
                        Read(page->second, text);
                    }
                });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { PageGone(socket); });
        // A page coming back with its cookie finds its session again.
        const std::optional<std::string> cookie = PageRules::CookieValue(
            socket->request().rawHeader("Cookie").toStdString(), PageRules::CookieName);
        const std::optional<std::uint64_t> session = cookie ? tokens_.Find(*cookie) : std::nullopt;
        if (session && sessions_.contains(*session)) {
            Attach(page, *session);
        } else {
            Tell(socket, QJsonObject{{QStringLiteral("t"), QStringLiteral("logOnNeeded")}});
        }
    }
}

void Gateway::PageGone(QWebSocket* socket) {
    const auto page = pages_.find(socket);
    if (page == pages_.end()) {
        return;
    }
    limits_.PageClosed(page->second.Address);
    if (page->second.Session) {
        const auto session = sessions_.find(*page->second.Session);
        if (session != sessions_.end()) {
            session->second->Detach(socket);
        }
    }
    pages_.erase(page);
    socket->deleteLater();
}

void Gateway::Tell(QWebSocket* socket, const QJsonObject& message) {
    socket->sendTextMessage(PageView::Text(message));
}

void Gateway::Read(Page& page, const QString& text) {
    if (!limits_.MayRead(page.Address)) {
        Tell(page.Socket, WithText("error", TooMany));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    const QJsonObject message = document.object();
    const QString kind = message.value(QStringLiteral("t")).toString();
    if (error.error != QJsonParseError::NoError || !document.isObject() || kind.isEmpty()) {
        Tell(page.Socket, WithText("error", NotUnderstood));
        return;
    }
    Command(page, kind, message);
}

void Gateway::Command(Page& page, const QString& kind, const QJsonObject& message) {
    if (kind == QStringLiteral("logon")) {
        LogOn(page, message);
        return;
    }
    if (kind == QStringLiteral("register") || kind == QStringLiteral("modify")) {
        Register(page, message, kind == QStringLiteral("modify"));
        return;
    }
    const auto found = page.Session ? sessions_.find(*page.Session) : sessions_.end();
    if (found == sessions_.end()) {
        Tell(page.Socket, WithText("error", NotLoggedOn));
        return;
    }
    WebSession& web = *found->second;
    ClientSession& session = web.Session();
    const auto text = [&message](const char* key) {
        return message.value(QString::fromLatin1(key)).toString();
    };
    if (kind == QStringLiteral("say")) {
        session.Say(ToGbk(text("text")));
    } else if (kind == QStringLiteral("dial")) {
        const std::optional<std::string> address = web.View().AddressOf(text("name"));
        if (!address) {
            Tell(page.Socket, WithText("error", NotListed));
            return;
        }
        session.Dial(*address, ToGbk(text("name")));
    } else if (kind == QStringLiteral("board")) {
        session.FetchBoard();
    } else if (kind == QStringLiteral("clearBoard")) {
        session.ClearBoard();
    } else if (kind == QStringLiteral("leave")) {
        session.LeaveMessage(ToGbk(text("to")), ToGbk(text("text")));
    } else if (kind == QStringLiteral("dialIn")) {
        session.SetDialIn(message.value(QStringLiteral("on")).toBool());
    } else if (kind == QStringLiteral("answer")) {
        web.View().Answer(
            static_cast<std::uint64_t>(message.value(QStringLiteral("id")).toInteger()),
            message.value(QStringLiteral("yes")).toBool());
    } else if (kind == QStringLiteral("logoff")) {
        EndSession(found->first);
    } else {
        Tell(page.Socket, WithText("error", NotUnderstood));
    }
}

void Gateway::LogOn(Page& page, const QJsonObject& message) {
    if (page.Session) {
        Tell(page.Socket, WithText("error", AlreadyLoggedOn));
        return;
    }
    const MessageText name = ToGbk(message.value(QStringLiteral("name")).toString());
    const MessageText password = ToGbk(message.value(QStringLiteral("password")).toString());
    if (page.Exchange || !limits_.MayLogOn(page.Address)) {
        Tell(page.Socket, WithText("logOnFailed", TooMany));
        return;
    }
    // The server takes no second log-on of a user online; the user's own password at another
    // page (a second browser, a reload without the cookie) joins the session that stands.
    for (const auto& [id, session] : sessions_) {
        if (session->Holds(name, password)) {
            Tell(page.Socket, LoggedOnMessage(name, id));
            Attach(page, id);
            return;
        }
    }
    Exchange(page, name, RequestTexts::LoginRequest(name, password), "logOnFailed",
             [this, name, password](QWebSocket* socket, std::string_view reply,
                                    const std::string& localAddress) {
                 if (reply.starts_with(ReplyTexts::LoggedOn)) {
                     LoggedOn(socket, {settings_.Server, localAddress, name, password});
                 } else {
                     Tell(socket, WithText("logOnFailed", FromGbk(std::string(reply))));
                 }
             });
}

// What the server says of a registration or its change, the page shows as it is.
void Gateway::Register(Page& page, const QJsonObject& message, bool modify) {
    const auto field = [&message](const char* key) {
        return ToGbk(message.value(QString::fromLatin1(key)).toString());
    };
    if (page.Exchange || !limits_.MayLogOn(page.Address)) {
        Tell(page.Socket, WithText("registered", TooMany));
        return;
    }
    RequestTexts::Registration registration;
    registration.Password = field("password");
    registration.Name = field("name");
    registration.Sex = field("sex");
    registration.Memo = field("remark");
    const MessageText request =
        modify ? RequestTexts::RegModifyRequest(registration, field("oldPassword"))
               : RequestTexts::RegisterRequest(registration);
    Exchange(page, registration.Name, request, "registered",
             [this](QWebSocket* socket, std::string_view reply, const std::string&) {
                 Tell(socket, WithText("registered", FromGbk(std::string(reply))));
             });
}

void Gateway::Exchange(Page& page, const MessageText& name, const MessageText& request,
                       const char* failedKind, Answered answered) {
    page.Exchange =
        std::make_unique<ServerExchange>(settings_.Server, settings_.ServerPort,
                                         UserConfig(settings_.DataFolder, name, settings_.Rules));
    QWebSocket* socket = page.Socket;
    // Told from inside the exchange: it goes once control is back in the event loop.
    const auto done = [this, socket] {
        const auto again = pages_.find(socket);
        if (again != pages_.end()) {
            again->second.Exchange.release()->deleteLater();
        }
    };
    page.Exchange->OnAnswer = [socket, done, answered = std::move(answered)](
                                  std::string_view reply, const std::string& localAddress) {
        done();
        answered(socket, reply, localAddress);
    };
    page.Exchange->OnFailed = [socket, done, failedKind](const QString& why) {
        done();
        Tell(socket, WithText(failedKind, why));
    };
    page.Exchange->Start(request);
}

void Gateway::LoggedOn(QWebSocket* socket, const LogOnDetails& details) {
    const auto page = pages_.find(socket);
    if (page == pages_.end()) {
        return;
    }
    SessionSettings settings;
    settings.Server = settings_.ServerPort;
    settings.Hub = settings_.HubFirst;
    settings.HubLast = settings_.HubLast;
    settings.UsualHub = SessionSettings().Hub;
    const std::uint64_t id = nextSession_++;
    auto web = std::make_unique<WebSession>(
        UserConfig(settings_.DataFolder, details.Name, settings_.Rules), settings,
        settings_.GraceMs);
    try {
        web->LogOn(details);
    } catch (const SocketError&) {
        web->Session().Close();
        Tell(socket, WithText("logOnFailed", NoHub));
        return;
    }
    web->OnAbandoned = [this, id] { EndSession(id); };
    // Told from inside the session: it goes once control is back in the event loop.
    web->Session().OnEnded = [this, id] {
        QMetaObject::invokeMethod(
            this, [this, id] { Ended(id); }, Qt::QueuedConnection);
    };
    sessions_[id] = std::move(web);
    Tell(socket, LoggedOnMessage(details.Name, id));
    Attach(page->second, id);
}

QJsonObject Gateway::LoggedOnMessage(const MessageText& name, std::uint64_t session) {
    return QJsonObject{{QStringLiteral("t"), QStringLiteral("loggedOn")},
                       {QStringLiteral("name"), FromGbk(name)},
                       {QStringLiteral("ticket"), QString::fromStdString(tokens_.Issue(session))}};
}

void Gateway::Attach(Page& page, std::uint64_t session) {
    page.Session = session;
    sessions_.at(session)->Attach(page.Socket);
}

// Log-off: every page of the session is told, the cookie names nothing any more, and the
// session logs off as a desktop's does.
void Gateway::EndSession(std::uint64_t id) {
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return;
    }
    TellLoggedOff(id);
    WebSession& ending = *(ending_[id] = std::move(found->second));
    sessions_.erase(found);
    ending.Session().Close();
}

void Gateway::Ended(std::uint64_t id) {
    if (sessions_.contains(id)) {
        TellLoggedOff(id);
        sessions_.erase(id);
    }
    ending_.erase(id);
}

void Gateway::TellLoggedOff(std::uint64_t id) {
    tokens_.End(id);
    for (auto& [socket, page] : pages_) {
        if (page.Session == id) {
            page.Session.reset();
            Tell(socket, QJsonObject{{QStringLiteral("t"), QStringLiteral("loggedOff")}});
        }
    }
}

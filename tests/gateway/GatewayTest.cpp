// The real gateway on loopback in front of the real server's host: pages as a browser opens
// them (HTTPS requests, WebSockets with their Origin and cookies), log-ons, the list, the
// cookie, and what a page of another site or a forged cookie gets.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QWebSocket>
#include <algorithm>
#include <memory>
#include <vector>

#include "gateway/Gateway.h"
#include "platform/TlsIdentity.h"
#include "server/ServerHost.h"
#include "tests/support/Loopback.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempFolder.h"

namespace {

// A page's WebSocket, as a browser at `origin` opens it, with `cookie` if any.
class PageSocket {
  public:
    PageSocket(quint16 port, const QString& origin, const QByteArray& cookie = {})
        : socket_(origin) {
        QObject::connect(&socket_, &QWebSocket::sslErrors, &socket_,
                         [this](const QList<QSslError>&) { socket_.ignoreSslErrors(); });
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                         [this](const QString& text) {
                             heard.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
                         });
        QObject::connect(&socket_, &QWebSocket::disconnected, &socket_, [this] { closed = true; });
        QNetworkRequest request(QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(port)));
        if (!cookie.isEmpty()) {
            request.setRawHeader("Cookie", cookie);
        }
        socket_.open(request);
    }
    void Send(const QJsonObject& message) {
        socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson()));
    }
    void SendRaw(const QString& text) { socket_.sendTextMessage(text); }
    // The first message of `kind` heard from the `from`th on, within `ms`.
    std::optional<QJsonObject> WaitFor(const QString& kind, std::size_t from = 0, int ms = 10000) {
        std::optional<QJsonObject> found;
        [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [&] {
                for (std::size_t i = from; i < heard.size(); ++i) {
                    if (heard[i].value(QStringLiteral("t")).toString() == kind) {
                        found = heard[i];
                        return true;
                    }
                }
                return closed;
            },
            ms);
        return found;
    }
    bool Open() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    std::vector<QJsonObject> heard;
    bool closed = false;

  private:
    QWebSocket socket_;
};

// The names in an "online" message's rows (the name is each row's second field).
QStringList Names(const QJsonObject& online) {
    QStringList names;
    for (const QJsonValue row : online.value(QStringLiteral("rows")).toArray()) {
        names << row.toArray().at(1).toString();
    }
    return names;
}

struct HttpAnswer {
    int Status = 0;
    QByteArray Body;
    QNetworkReply* Reply = nullptr;
};

class GatewayTest : public testing::Test {
  protected:
    GatewayTest() {
        ServerHost::Settings settings{0, server.File("Users.Lst"), PasswordHasher::CheapestCost};
        host = std::make_unique<ServerHost>(clock, settings);
        host->OpenListener();
        host->OfferTls();
        for (const char* name : {"amy", "bob"}) {
            host->Directory().RegisterUser(RegistrationPayload(name, "pw"));
        }
        WriteWholeFile(page.File("index.html"), "<!doctype html><title>Kelvam</title>");
        WriteWholeFile(secret.File("passwd"), "nobody's");
        GatewaySettings gateway;
        gateway.ServerPort = host->Listener().Port();
        gateway.DataFolder = data.Path();
        gateway.PageFolder = page.Path();
        gateway.HubFirst = FreePort();
        gateway.HubLast = static_cast<std::uint16_t>(gateway.HubFirst + 20);
        gateway.GraceMs = 300;
        web = std::make_unique<Gateway>(gateway);
        port = web->Listen(QHostAddress::LocalHost, 0,
                           TlsIdentity::LoadOrMake(data.Path()).ServerConfiguration());
    }

    QString Own() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }

    HttpAnswer Request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                       const QString& origin = {}) {
        QNetworkRequest request(QUrl(Own() + path));
        if (!origin.isEmpty()) {
            request.setRawHeader("Origin", origin.toUtf8());
        }
        QNetworkReply* reply = network.sendCustomRequest(request, method, body);
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [reply](const QList<QSslError>&) { reply->ignoreSslErrors(); });
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
        HttpAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                          reply->readAll(), reply};
        reply->deleteLater();
        return answer;
    }

    // Logs `name` on through a new page; the page and the "loggedOn" message.
    std::pair<std::unique_ptr<PageSocket>, QJsonObject> LogOn(const QString& name) {
        auto socket = std::make_unique<PageSocket>(port, Own());
        EXPECT_TRUE(socket->WaitFor(QStringLiteral("logOnNeeded")).has_value());
        socket->Send({{"t", "logon"}, {"name", name}, {"password", "pw"}});
        const std::optional<QJsonObject> loggedOn = socket->WaitFor(QStringLiteral("loggedOn"));
        EXPECT_TRUE(loggedOn.has_value()) << name.toStdString();
        return {std::move(socket), loggedOn.value_or(QJsonObject())};
    }

    TempFolder server;
    TempFolder data;
    TempFolder page;
    TempFolder secret;
    TestClock clock;
    std::unique_ptr<ServerHost> host;
    std::unique_ptr<Gateway> web;
    quint16 port = 0;
    QNetworkAccessManager network;
};

TEST_F(GatewayTest, ThePageIsServedWithItsRulesAndNothingOutsideItsFolder) {
    ASSERT_NE(port, 0);
    const HttpAnswer index = Request("GET", QStringLiteral("/"));
    EXPECT_EQ(index.Status, 200);
    EXPECT_EQ(index.Body, "<!doctype html><title>Kelvam</title>");
    const QByteArray policy = index.Reply->rawHeader("Content-Security-Policy");
    EXPECT_TRUE(policy.contains("script-src 'self'")) << policy.toStdString();
    EXPECT_FALSE(policy.contains("unsafe-inline"));
    EXPECT_EQ(index.Reply->rawHeader("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(index.Reply->rawHeader("X-Frame-Options"), "DENY");
    for (const QString& path :
         {QStringLiteral("/../secret/passwd"), QStringLiteral("/%2e%2e/secret/passwd"),
          QStringLiteral("/nothing.js")}) {
        const HttpAnswer outside = Request("GET", path);
        EXPECT_EQ(outside.Status, 404) << path.toStdString();
        EXPECT_FALSE(outside.Body.contains("nobody")) << path.toStdString();
    }
}

TEST_F(GatewayTest, APageOfAnotherSiteGetsNoWebSocket) {
    PageSocket foreign(port, QStringLiteral("https://evil.example"));
    EXPECT_FALSE(foreign.WaitFor(QStringLiteral("logOnNeeded")).has_value());
    EXPECT_TRUE(foreign.heard.empty());
    EXPECT_FALSE(foreign.Open());
}

TEST_F(GatewayTest, ALogOnListsTheUserAndItsTicketBuysACookieOnce) {
    auto [amy, loggedOn] = LogOn(QStringLiteral("amy"));
    const std::optional<QJsonObject> online = amy->WaitFor(QStringLiteral("online"));
    ASSERT_TRUE(online.has_value());
    EXPECT_TRUE(Names(*online).contains(QStringLiteral("amy")));
    EXPECT_EQ(web->Sessions(), 1u);

    const QByteArray ticket = loggedOn.value(QStringLiteral("ticket")).toString().toUtf8();
    // Not from a page of another site; once from the gateway's own, and not twice.
    EXPECT_EQ(
        Request("POST", QStringLiteral("/session"), ticket, QStringLiteral("https://evil.example"))
            .Status,
        403);
    const HttpAnswer cookie = Request("POST", QStringLiteral("/session"), ticket, Own());
    EXPECT_EQ(cookie.Status, 204);
    const QByteArray setCookie = cookie.Reply->rawHeader("Set-Cookie");
    EXPECT_TRUE(setCookie.startsWith("kelvam=")) << setCookie.toStdString();
    for (const char* flag : {"HttpOnly", "Secure", "SameSite=Strict"}) {
        EXPECT_TRUE(setCookie.contains(flag)) << flag;
    }
    EXPECT_FALSE(setCookie.contains(ticket));
    EXPECT_EQ(Request("POST", QStringLiteral("/session"), ticket, Own()).Status, 403);
}

TEST_F(GatewayTest, AReloadedPageFindsItsSessionAndAForgedCookieGetsNothing) {
    auto [amy, loggedOn] = LogOn(QStringLiteral("amy"));
    const HttpAnswer cookie = Request("POST", QStringLiteral("/session"),
                                      loggedOn.value("ticket").toString().toUtf8(), Own());
    ASSERT_EQ(cookie.Status, 204);
    const QByteArray pair = cookie.Reply->rawHeader("Set-Cookie").split(';').first();
    ASSERT_TRUE(amy->WaitFor(QStringLiteral("online")).has_value());
    amy.reset();  // the page reloads

    PageSocket back(port, Own(), pair);
    const std::optional<QJsonObject> online = back.WaitFor(QStringLiteral("online"));
    ASSERT_TRUE(online.has_value());
    EXPECT_TRUE(Names(*online).contains(QStringLiteral("amy")));
    EXPECT_TRUE(std::none_of(back.heard.begin(), back.heard.end(), [](const QJsonObject& heard) {
        return heard.value("t") == QStringLiteral("logOnNeeded");
    }));

    PageSocket forged(port, Own(), "kelvam=" + QByteArray(43, 'A'));
    EXPECT_TRUE(forged.WaitFor(QStringLiteral("logOnNeeded")).has_value());
    forged.Send({{"t", "say"}, {"text", "as amy?"}});
    const std::optional<QJsonObject> refused = forged.WaitFor(QStringLiteral("error"));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->value("text").toString(), QStringLiteral("尚未登录"));
}

TEST_F(GatewayTest, AWrongPasswordIsSaidAndAGuesserAtOneAddressIsStoppedAtTheGateway) {
    PageSocket guesser(port, Own());
    ASSERT_TRUE(guesser.WaitFor(QStringLiteral("logOnNeeded")).has_value());
    for (int attempt = 0; attempt < AddressLimits::Most().LogOnsPerMinute; ++attempt) {
        const std::size_t from = guesser.heard.size();
        guesser.Send({{"t", "logon"}, {"name", "amy"}, {"password", "guess"}});
        const std::optional<QJsonObject> failed =
            guesser.WaitFor(QStringLiteral("logOnFailed"), from);
        ASSERT_TRUE(failed.has_value()) << attempt;
        EXPECT_EQ(failed->value("text").toString(), QStringLiteral("登录失败")) << attempt;
    }
    const std::size_t from = guesser.heard.size();
    guesser.Send({{"t", "logon"}, {"name", "amy"}, {"password", "pw"}});
    const std::optional<QJsonObject> stopped = guesser.WaitFor(QStringLiteral("logOnFailed"), from);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->value("text").toString(), QStringLiteral("尝试次数过多，请稍后再试"));
    EXPECT_EQ(web->Sessions(), 0u);
}

TEST_F(GatewayTest, AMalformedFrameIsAnsweredAndChangesNothing) {
    auto [amy, loggedOn] = LogOn(QStringLiteral("amy"));
    for (const QString& frame : {QStringLiteral("not json"), QStringLiteral("[1,2]"),
                                 QStringLiteral("{\"t\":7}"), QStringLiteral("{\"t\":\"fly\"}"),
                                 QStringLiteral("{\"t\":\"dial\",\"name\":\"nobody\"}")}) {
        const std::size_t from = amy->heard.size();
        amy->SendRaw(frame);
        const std::optional<QJsonObject> error = amy->WaitFor(QStringLiteral("error"), from);
        EXPECT_TRUE(error.has_value()) << frame.toStdString();
    }
    EXPECT_TRUE(amy->Open());
    EXPECT_EQ(web->Sessions(), 1u);
}

TEST_F(GatewayTest, ALogOffEndsTheSessionAndItsCookie) {
    auto [amy, loggedOn] = LogOn(QStringLiteral("amy"));
    const HttpAnswer cookie = Request("POST", QStringLiteral("/session"),
                                      loggedOn.value("ticket").toString().toUtf8(), Own());
    const QByteArray pair = cookie.Reply->rawHeader("Set-Cookie").split(';').first();
    ASSERT_TRUE(amy->WaitFor(QStringLiteral("online")).has_value());
    amy->Send({{"t", "logoff"}});
    EXPECT_TRUE(amy->WaitFor(QStringLiteral("loggedOff")).has_value());
    EXPECT_EQ(web->Sessions(), 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->Directory().OnlineList().empty(); }, 10000));
    PageSocket stale(port, Own(), pair);
    EXPECT_TRUE(stale.WaitFor(QStringLiteral("logOnNeeded")).has_value());
}

TEST_F(GatewayTest, ASessionWhosePageIsGoneEndsAfterItsGrace) {
    auto [amy, loggedOn] = LogOn(QStringLiteral("amy"));
    ASSERT_TRUE(amy->WaitFor(QStringLiteral("online")).has_value());
    amy.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return web->Sessions() == 0; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->Directory().OnlineList().empty(); }, 10000));
}

TEST_F(GatewayTest, TheRightPasswordAtAnotherPageJoinsTheUsersSessionAndAWrongOneDoesNot) {
    auto [first, one] = LogOn(QStringLiteral("amy"));
    ASSERT_TRUE(first->WaitFor(QStringLiteral("online")).has_value());
    PageSocket guesser(port, Own());
    ASSERT_TRUE(guesser.WaitFor(QStringLiteral("logOnNeeded")).has_value());
    guesser.Send({{"t", "logon"}, {"name", "amy"}, {"password", "guess"}});
    const std::optional<QJsonObject> refused = guesser.WaitFor(QStringLiteral("logOnFailed"));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->value("text").toString(), QStringLiteral("登录失败"));

    auto [second, two] = LogOn(QStringLiteral("amy"));
    const std::optional<QJsonObject> online = second->WaitFor(QStringLiteral("online"));
    ASSERT_TRUE(online.has_value());
    EXPECT_TRUE(Names(*online).contains(QStringLiteral("amy")));
    EXPECT_EQ(web->Sessions(), 1u);
    // Both pages show the one session: a line said in one shows in the other.
    first->Send({{"t", "say"}, {"text", "from the first page"}});
    const auto said = [](PageSocket& page) {
        return QTest::qWaitFor(
            [&] {
                return std::any_of(page.heard.begin(), page.heard.end(), [](const QJsonObject& m) {
                    return m.value("t") == QStringLiteral("line") &&
                           m.value("text") == QStringLiteral("amy:from the first page");
                });
            },
            10000);
    };
    EXPECT_TRUE(said(*first));
    EXPECT_TRUE(said(*second));
}

// Two browser users of one gateway: one calls the other once the server has told where the
// other's hub listens, and what each says reaches the other.
TEST_F(GatewayTest, TwoBrowserUsersInACallHearEachOthersLines) {
    auto [amy, one] = LogOn(QStringLiteral("amy"));
    auto [bob, two] = LogOn(QStringLiteral("bob"));
    const auto heardLine = [](PageSocket& page, const QString& line) {
        return QTest::qWaitFor(
            [&] {
                return std::any_of(page.heard.begin(), page.heard.end(), [&](const QJsonObject& m) {
                    return m.value("t") == QStringLiteral("line") && m.value("text") == line;
                });
            },
            10000);
    };
    bool called = false;
    for (int attempt = 0; attempt < 10 && !called; ++attempt) {
        const std::size_t from = amy->heard.size();
        amy->Send({{"t", "dial"}, {"name", "bob"}});
        // Until bob's first poll has told the server where his hub listens, a call tries the
        // usual port and goes nowhere.
        called = amy->WaitFor(QStringLiteral("call"), from, 1500).has_value();
    }
    ASSERT_TRUE(called);
    amy->Send({{"t", "say"}, {"text", "hello bob"}});
    EXPECT_TRUE(heardLine(*bob, QStringLiteral("amy:hello bob")));
    bob->Send({{"t", "say"}, {"text", "hello amy"}});
    EXPECT_TRUE(heardLine(*amy, QStringLiteral("bob:hello amy")));
}

// The registration dialog's two requests, from a page: what the server says is what the page
// shows, and a changed password is the one that logs on.
TEST_F(GatewayTest, APageRegistersAUserAndChangesARegistration) {
    PageSocket page(port, Own());
    ASSERT_TRUE(page.WaitFor(QStringLiteral("logOnNeeded")).has_value());
    const auto answer = [&](const QJsonObject& request) {
        const std::size_t from = page.heard.size();
        page.Send(request);
        const std::optional<QJsonObject> said = page.WaitFor(QStringLiteral("registered"), from);
        return said ? said->value("text").toString() : QStringLiteral("<nothing>");
    };
    EXPECT_EQ(
        answer({{"t", "register"}, {"name", "卡罗尔"}, {"password", "pw"}, {"remark", "三楼"}}),
        QStringLiteral("注册成功"));
    EXPECT_EQ(answer({{"t", "register"}, {"name", "amy"}, {"password", "x"}}),
              QStringLiteral("名字已被占用"));
    EXPECT_EQ(answer({{"t", "modify"},
                      {"name", "卡罗尔"},
                      {"oldPassword", "pw"},
                      {"password", "new"},
                      {"remark", "四楼"}}),
              QStringLiteral("注册修改成功"));
    page.Send({{"t", "logon"}, {"name", "卡罗尔"}, {"password", "new"}});
    ASSERT_TRUE(page.WaitFor(QStringLiteral("loggedOn")).has_value());
    const std::optional<QJsonObject> online = page.WaitFor(QStringLiteral("online"));
    ASSERT_TRUE(online.has_value());
    EXPECT_TRUE(Names(*online).contains(QStringLiteral("卡罗尔")));
}

}  // namespace

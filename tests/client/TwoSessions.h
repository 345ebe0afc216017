#pragma once

// Two real client sessions ("amy" and "bob") against the real server's host on loopback, both
// online and certified, their hubs on one port at two loopback addresses; and a view that
// records what a session shows.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "client/session/ClientSession.h"
#include "client/windows/DesktopConfig.h"
#include "common/RequestTexts.h"
#include "platform/GbkText.h"
#include "platform/PeerIdentity.h"
#include "platform/TlsIdentity.h"
#include "server/ServerHost.h"
#include "tests/client/ScriptedServer.h"
#include "tests/support/Gbk.h"
#include "tests/support/Loopback.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempFolder.h"

inline constexpr auto AmyAddress = "127.0.0.1";
inline constexpr auto BobAddress = "127.0.0.2";
inline constexpr auto OldHubAddress = "127.0.0.3";

class TalkView : public SessionView {
  public:
    void ShowOnline(const PresenceReply::OnlineList&) override {}
    void ClearOnline() override { ++cleared; }
    void ShowBoard(const MessageText& text) override {
        board = text;
        ++boards;
    }
    void AppendToTalkBoard(const MessageText& line) override { lines.push_back(line); }
    void ShowStatus(const QString& text) override {
        if (!text.isEmpty()) {
            statuses << text;
        }
    }
    void ShowError(const QString& text) override { errors << text; }
    void ShowHomeCaption() override {}
    void ShowCallCaption(const MessageText&) override {}
    void ClearDialIn() override {}
    void CallComingIn() override { ++callsIn; }
    void NoticeRefused() override {}
    void AskUnprovenCaller(const MessageText& caller, std::function<void(bool)> answer) override {
        asked << FromGbk(caller);
        answers.push_back(std::move(answer));
    }
    void AskPlainCall(const MessageText& callee, std::function<void(bool)> answer) override {
        asked << FromGbk(callee);
        answers.push_back(std::move(answer));
    }
    void WithdrawQuestion() override { ++withdrawn; }
    void ShowCaptionMarks(const QString& shown) override { marks = shown; }
    void AskFileOffer(std::uint64_t, const QString& question,
                      std::function<void(bool)> answer) override {
        fileQuestions << question;
        if (fileAnswer) {
            answer(*fileAnswer);
        } else {
            fileAnswers.push_back(std::move(answer));
        }
    }
    void WithdrawFileOffer(std::uint64_t) override { ++fileOffersWithdrawn; }
    // Answers the last question asked.
    void Answer(bool yes) {
        const auto answer = answers.back();
        answer(yes);
    }

    int cleared = 0;
    int boards = 0;
    MessageText board;
    std::vector<MessageText> lines;
    QStringList statuses;
    QStringList errors;
    int callsIn = 0;
    QStringList asked;
    std::vector<std::function<void(bool)>> answers;
    int withdrawn = 0;
    int fileOffersWithdrawn = 0;
    QString marks;
    QStringList fileQuestions;
    // Given, every offer is answered so at once; else the answers wait here.
    std::optional<bool> fileAnswer;
    std::vector<std::function<void(bool)>> fileAnswers;
};

class TwoSessions : public testing::Test {
  protected:
    // Polls for changes stand a short while, so that a test sees them come back soon, unless
    // the test needs the server's own wait.
    explicit TwoSessions(int watchMs = 500) {
        SettingsFolders::Clear();
        ServerHost::Settings settings{0, folder.File("Users.Lst"), PasswordHasher::CheapestCost};
        settings.WatchMs = watchMs;
        host = std::make_unique<ServerHost>(clock, settings);
        host->OpenListener();
        host->OfferTls();
        serverPort = host->Listener().Port();
        for (const char* name : {"amy", "bob", "mallory"}) {
            host->Directory().RegisterUser(RegistrationPayload(name, "pw"));
        }
    }
    ~TwoSessions() override {
        for (auto* session : {amy.get(), bob.get()}) {
            if (session != nullptr) {
                session->Close();
            }
        }
        // Their history writers end with them, before the history's folder goes.
        amy.reset();
        bob.reset();
        SettingsFolders::Clear();
    }

    // Online and certified, with the own chat connection home inside TLS; with the desktop
    // user's settings unless `config` is given.
    std::unique_ptr<ClientSession> Start(TalkView& view, const char* address, const char* name,
                                         SessionConfig* config = nullptr) {
        auto session = std::make_unique<ClientSession>(
            view, config != nullptr ? *config : DesktopConfig::OfThisUser(),
            SessionSettings{serverPort, hubPort, address, 1000, 30000, 5000});
        LoopbackClient logon(serverPort, address);
        EXPECT_EQ(logon.Exchange(RequestTexts::LoginRequest(name, "pw")), Gbk("登录成功"));
        session->LogOn({AmyAddress, address, name, "pw"});
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return session->Identity().Certified() && session->Chat().IsConnected() &&
                       session->Chat().Tls();
            },
            10000));
        return session;
    }
    void StartBoth() {
        amy = Start(amyView, AmyAddress, "amy");
        bob = Start(bobView, BobAddress, "bob");
    }
    bool WaitForStatus(const TalkView& view, const QString& text) {
        return QTest::qWaitFor([&] { return view.statuses.contains(text); }, 10000);
    }
    // A key the server signed for `name`, as if that user had logged on.
    PeerIdentity CertifiedAs(const std::string& name) {
        PeerIdentity identity;
        const TlsIdentity server = TlsIdentity::Load(folder.Path());
        EXPECT_TRUE(identity.Certify(server.SignPeer(name, identity.PublicKeyPem()).toStdString()));
        return identity;
    }

    TempFolder folder;
    TestClock clock;
    std::unique_ptr<ServerHost> host;
    std::uint16_t serverPort = 0;
    std::uint16_t hubPort = FreePort();
    TalkView amyView;
    TalkView bobView;
    std::unique_ptr<ClientSession> amy;
    std::unique_ptr<ClientSession> bob;
};

// The serving part of KelvamS over loopback, with a password cost well above the real one so
// that a check is plainly under way while other requests come: checks run on the worker, so
// they stall nobody, and each connection is still answered in order.
#include "server/ServerHost.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "common/RequestTexts.h"
#include "platform/ErrorBox.h"
#include "server/core/RequestDispatcher.h"
#include "server/core/UserFile.h"
#include "tests/support/Gbk.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempFolder.h"

namespace {

class ServerHostTest : public testing::Test {
  protected:
    ServerHostTest() {
        host.OpenListener();
        host.Directory().RegisterUser(RegistrationPayload("alice", "pw"));
    }

  public:
    static constexpr PasswordHasher::Cost SlowCost{8, 64u * 1024u * 1024u};

  protected:
    TempFolder folder;
    TestClock clock;
    // A log-on, whose end its form cannot tell, is taken at the next turn of the event loop, so
    // a request sent after it finds its check under way.
    ServerHost host{clock, {0, folder.File("Users.Lst"), SlowCost, 0}};
};

TEST_F(ServerHostTest, AnotherClientIsAnsweredWhileAPasswordIsChecked) {
    LoopbackClient guesser(host.Listener().Port());
    LoopbackClient poller(host.Listener().Port());
    guesser.Send(RequestTexts::LoginRequest("alice", "wrong"));
    QTest::qWait(2);  // the check is under way on the worker
    const std::string online = poller.Exchange(RequestTexts::GetOnlineRequest());
    EXPECT_EQ(online.rfind("Online:", 0), 0u) << online;
    // The check of a 64 MiB digest in eight passes takes hundreds of milliseconds: its answer
    // comes after.
    EXPECT_EQ(guesser.ReceiveFor(0), "");
    EXPECT_EQ(guesser.Receive(), Gbk("登录失败"));
}

// A flood of log-ons would queue password checks without bound: past the cap, a log-on is
// refused at once, unchecked, while those already waiting are checked in turn.
TEST(ServerHostChecks, PastTheCapOfWaitingChecksALogOnIsRefusedAtOnce) {
    TempFolder folder;
    TestClock clock;
    ServerHost::Settings settings{0, folder.File("Users.Lst"), ServerHostTest::SlowCost, 0};
    settings.MaxWaitingChecks = 2;
    ServerHost host(clock, settings);
    host.OpenListener();
    host.Directory().RegisterUser(RegistrationPayload("alice", "pw"));
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
        clients.push_back(std::make_unique<LoopbackClient>(host.Listener().Port(), from));
        clients.back()->Send(RequestTexts::LoginRequest("alice", "wrong"));
        QTest::qWait(2);
    }
    EXPECT_EQ(clients[2]->Receive(), Gbk("登录失败"));
    EXPECT_EQ(clients[1]->ReceiveFor(0), "");  // still waiting for its check
    EXPECT_EQ(clients[0]->Receive(), Gbk("登录失败"));
    EXPECT_EQ(clients[1]->Receive(), Gbk("登录失败"));
}

// An office's clients come back together after a restart, and a flood of connects comes all
// at once: while the server's loop is busy, the kernel keeps a burst of them waiting for it
// instead of dropping their openings (which a client then repeats after 1 s, 3 s, 7 s...).
TEST_F(ServerHostTest, ABurstOfConnectsWhileTheServerIsBusyWaitsForItUndropped) {
    constexpr int Burst = 100;
    std::vector<int> sockets;
    for (int i = 0; i < Burst; ++i) {
        sockets.push_back(ConnectWithoutWaiting(host.Listener().Port()));
    }
    // The event loop does not turn here, so nothing is accepted: each connect is done only if
    // the kernel's queue took it.
    std::vector<pollfd> watched;
    for (const int socket : sockets) {
        watched.push_back({socket, POLLOUT, 0});
    }
    int connected = 0;
    for (int waited = 0; waited < 5000 && connected < Burst; waited += 10) {
        ::poll(watched.data(), watched.size(), 10);
        connected = static_cast<int>(std::count_if(
            watched.begin(), watched.end(), [](const pollfd& w) { return w.revents & POLLOUT; }));
    }
    for (const int socket : sockets) {
        ::close(socket);
    }
    EXPECT_EQ(connected, Burst);
}

TEST_F(ServerHostTest, ARequestSentDuringItsConnectionsCheckIsAnsweredAfterIt) {
    LoopbackClient client(host.Listener().Port());
    client.Send(RequestTexts::LoginRequest("alice", "pw"));
    QTest::qWait(2);
    client.Send(RequestTexts::GetOnlineRequest());
    std::string replies;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            replies += client.ReceiveFor(10);
            return replies.find(RecSep) != std::string::npos;
        },
        10000));
    // The log-on first, then the poll, which already finds alice online.
    EXPECT_EQ(replies, Gbk("登录成功") + "Online:NewMsg127.0.0.1\x11" + "alice\x11\x11\x11\x12");
}

TEST_F(ServerHostTest, ARegistrationOfATakenNameIsRefusedAndAFreeOneStored) {
    LoopbackClient client(host.Listener().Port());
    EXPECT_EQ(client.Exchange(RequestTexts::RegisterRequest({"x", "alice", "", "", ""})),
              Gbk("名字已被占用"));
    EXPECT_EQ(client.Exchange(RequestTexts::RegisterRequest({"pw2", "bob", "", "", ""})),
              Gbk("注册成功"));
    EXPECT_EQ(client.Exchange(RequestTexts::LoginRequest("bob", "pw2")), Gbk("登录成功"));
}

// With the server's own quiet time, as KelvamS runs.
class ServerHostJoining : public testing::Test {
  protected:
    ServerHostJoining() {
        host.OpenListener();
        host.Directory().RegisterUser(RegistrationPayload("bob", "pw"));
    }

    // Everything that arrives until `done` holds of it.
    static std::string ReceiveUntil(LoopbackClient& client,
                                    const std::function<bool(const std::string&)>& done) {
        std::string received;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                received += client.ReceiveFor(5);
                return done(received);
            },
            10000));
        return received;
    }

    TempFolder folder;
    TestClock clock;
    ServerHost host{clock, {0, folder.File("Users.Lst"), PasswordHasher::CheapestCost}};
};

TEST_F(ServerHostJoining, ALongMessageInPiecesIsStoredWholeAndAnsweredOnce) {
    std::string content;
    for (int line = 0; content.size() < 60000; ++line) {
        content += Gbk("第") + std::to_string(line) + Gbk("行，留言很长\r\n\r\n");
    }
    const std::string request = RequestTexts::PutMsgRequest("bob", "amy", content);
    LoopbackClient client(host.Listener().Port());
    for (std::size_t at = 0; at < request.size(); at += 1400) {
        client.Send(request.substr(at, 1400));
        QTest::qWait(1);
    }
    // Whatever answered pieces of the message would come before the poll's answer.
    const std::string sent = ReceiveUntil(client, [](const std::string& r) { return !r.empty(); });
    client.Send(RequestTexts::GetOnlineRequest());
    const std::string replies = ReceiveUntil(
        client, [](const std::string& r) { return r.find("Online:") != std::string::npos; });
    EXPECT_EQ(sent + replies, Gbk("发送成功") + "Online:OldMsg");
    const std::string board = host.Directory().UserList()[0]->MsgBoard;
    EXPECT_EQ(board.substr(board.find("\r\n") + 2), request.substr(request.find('\x11') + 1));
}

TEST_F(ServerHostJoining, ALogOffSentInPiecesJustBeforeClosingStillLogsTheUserOff) {
    LoopbackClient client(host.Listener().Port());
    ASSERT_EQ(client.Exchange(RequestTexts::LoginRequest("bob", "pw")), Gbk("登录成功"));
    ASSERT_EQ(host.Directory().OnlineList().size(), 1u);
    client.Send("Logout:");
    QTest::qWait(5);
    client.Send("bob");
    client.Socket().disconnectFromHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.Directory().OnlineList().empty(); }, 5000));
}

// The user file and its journal, with the real host on a temporary folder.
class ServerHostJournal : public testing::Test {
  protected:
    std::unique_ptr<ServerHost> Host(const std::string& folderPath, int foldQuietMs) {
        ServerHost::Settings settings{0, folderPath + "/Users.Lst", PasswordHasher::CheapestCost};
        settings.FoldQuietMs = foldQuietMs;
        auto host = std::make_unique<ServerHost>(clock, settings);
        host->LoadUsers();
        return host;
    }
    static std::size_t Messages(const ServerHost& host) {
        const int found = const_cast<ServerHost&>(host).Directory().FindUser("bob");
        if (found < 0) {
            return 0;
        }
        const MessageText& board = const_cast<ServerHost&>(host)
                                       .Directory()
                                       .UserList()[static_cast<std::size_t>(found)]
                                       ->MsgBoard;
        std::size_t count = 0;
        for (std::size_t at = board.find("note "); at != std::string::npos;
             at = board.find("note ", at + 1)) {
            ++count;
        }
        return count;
    }

    TempFolder folder;
    TempFolder crashed;
    TestClock clock;
};

TEST_F(ServerHostJournal, ACleanStopWritesTheWholeFileAndLeavesNoJournal) {
    auto host = Host(folder.Path(), 3600000);
    host->Directory().RegisterUser(RegistrationPayload("alice", "pw", "f", "a"));
    host->Directory().RegisterUser(RegistrationPayload("bob", "pw"));
    host->Directory().PutMessage("bob\x11note 1");
    host->Directory().DeleteUser("alice");
    EXPECT_FALSE(std::filesystem::exists(folder.File("Users.Lst")));
    EXPECT_TRUE(std::filesystem::exists(folder.File("Users.Lst.journal")));

    // What a save of the whole directory writes, to set the stopped file against.
    std::vector<const TUser*> users;
    for (const auto& user : host->Directory().UserList()) {
        users.push_back(user.get());
    }
    UserFile::Write(folder.File("expected.Lst"), users);
    host.reset();
    EXPECT_EQ(ReadWholeFile(folder.File("Users.Lst")), ReadWholeFile(folder.File("expected.Lst")));
    for (const char* side : {"", "-wal", "-shm"}) {
        EXPECT_FALSE(std::filesystem::exists(folder.File(std::string("Users.Lst.journal") + side)))
            << side;
    }
}

// A file carried over from an older server holds passwords in clear; they leave it as the
// server starts, and only their digests are written, which still take the same passwords.
TEST_F(ServerHostJournal, ClearPasswordsOfACarriedFileAreDigestsInItFromTheStart) {
    TUser carried;
    carried.Name = "carol";
    carried.Password = "clear-secret";
    UserFile::Write(folder.File("Users.Lst"), {&carried});
    auto host = Host(folder.Path(), 3600000);
    const std::string stored = ReadWholeFile(folder.File("Users.Lst"));
    EXPECT_EQ(stored.find("clear-secret"), std::string::npos);
    EXPECT_NE(stored.find("carol"), std::string::npos);
    EXPECT_EQ(host->Directory().UserList().size(), 1u);
    EXPECT_TRUE(PasswordHasher::IsDigest(host->Directory().UserList()[0]->Password));
    RequestDispatcher dispatcher(host->Directory(), clock);
    EXPECT_EQ(
        dispatcher.DispatchNow(RequestTexts::LoginRequest("carol", "clear-secret"), "10.0.0.3")
            .Reply,
        Gbk("登录成功"));
}

// Folds run on their own thread while messages keep coming: none is lost, neither at a clean
// stop nor in the files as a crash halfway would have left them.
TEST_F(ServerHostJournal, FoldingWhileChangesArriveLosesNone) {
    auto host = Host(folder.Path(), 0);
    host->Directory().RegisterUser(RegistrationPayload("bob", "pw"));
    bool folded = false;
    for (int i = 0; i < 300; ++i) {
        host->Directory().PutMessage("bob\x11note " + std::to_string(i) + "\r\n");
        if (i % 10 == 0) {
            QTest::qWait(1);
            folded = folded || host->Folding();
        }
        if (i == 149) {
            for (const char* name : {"Users.Lst", "Users.Lst.journal", "Users.Lst.journal-wal"}) {
                if (std::filesystem::exists(folder.File(name))) {
                    std::filesystem::copy_file(folder.File(name), crashed.File(name));
                }
            }
        }
    }
    EXPECT_TRUE(folded) << "no fold ran while the messages came";
    host.reset();
    EXPECT_EQ(Messages(*Host(folder.Path(), 0)), 300u);
    EXPECT_EQ(Messages(*Host(crashed.Path(), 0)), 150u);
}

// A board left and then removed with its user stays nowhere once folded: neither the user file
// nor the journal's database or log hold its bytes in free space.
TEST_F(ServerHostJournal, ARemovedUsersBoardLeavesNoTraceInTheFilesAfterTheFold) {
    auto host = Host(folder.Path(), 0);
    host->Directory().RegisterUser(RegistrationPayload("bob", "pw"));
    host->Directory().RegisterUser(RegistrationPayload("carol", "pw"));
    host->Directory().PutMessage("bob\x11private-words-for-bob");
    host->Directory().DeleteUser("bob");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->Folding() && !host->JournalHolds(); }, 10000));
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        EXPECT_EQ(ReadWholeFile(entry.path().string()).find("private-words"), std::string::npos)
            << entry.path();
    }
    EXPECT_NE(ReadWholeFile(folder.File("Users.Lst")).find("carol"), std::string::npos);
}

// A journal as a crash in the middle of writing a message leaves it: the server starts with
// what was acknowledged and says that a change was cut short.
TEST_F(ServerHostJournal, ACommitCutShortByACrashIsDroppedAndReportedAtStart) {
    QStringList reported;
    ErrorBox::SetPresenter([&](const QString&, const QString& text) { reported << text; });
    {
        auto host = Host(folder.Path(), 3600000);
        host->Directory().RegisterUser(RegistrationPayload("bob", "pw"));
        host->Directory().PutMessage("bob\x11note " + std::string(60000, 'x'));
        for (const char* name : {"Users.Lst.journal", "Users.Lst.journal-wal"}) {
            std::filesystem::copy_file(folder.File(name), crashed.File(name));
        }
    }
    const std::string log = crashed.File("Users.Lst.journal-wal");
    std::filesystem::resize_file(log, std::filesystem::file_size(log) - 1000);

    auto restarted = Host(crashed.Path(), 3600000);
    ErrorBox::SetPresenter(nullptr);
    EXPECT_GE(restarted->Directory().FindUser("bob"), 0);
    EXPECT_EQ(Messages(*restarted), 0u);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(
        reported[0].contains("Users.Lst.journal: a change cut short by a crash was dropped"))
        << reported[0].toStdString();
}

}  // namespace

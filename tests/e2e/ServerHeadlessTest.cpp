// The real KelvamS program, headless, in a temporary working folder, driven over TCP on its
// fixed port 6666. CTest runs this inside a network namespace of its own, so the port is free
// and nothing leaves the machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Gbk.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr std::uint16_t ServerPort = 6666;

// The path is used after the child has changed its folder, and execl does not search PATH, so
// KELVAMS should hold an absolute path.
std::string Binary() {
    const char* path = std::getenv("KELVAMS");
    return path != nullptr ? path : "KelvamS";
}

// Runs KelvamS without a display, in `folder`, with its output in folder/stderr.txt and
// folder/stdout.txt, and `option` on its command line when one is given.
pid_t StartServer(const TempFolder& folder, const char* option = nullptr) {
    // The child is not waited for here: each caller has to end or await the returned process
    // itself. Between fork and exec the child leaves only through _exit, which keeps it from
    // running the exit handlers of the test program it is a copy of.
    const pid_t child = ::fork();
    if (child == 0) {
        // However the test ends (a kill too), the server ends with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
        // Both files are opened for appending, so runs in the same folder add to each other's
        // output. A test that wants the output of one run alone removes the file first.
        if (::chdir(folder.Path().c_str()) != 0 ||
            !std::freopen(folder.File("stderr.txt").c_str(), "a", stderr) ||
            !std::freopen(folder.File("stdout.txt").c_str(), "a", stdout)) {
            ::_exit(127);
        }
        // A null `option` simply ends the argument list early, so one call serves both with and
        // without an option.
        const std::string binary = Binary();
        ::execl(binary.c_str(), "KelvamS", option, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// The exit status, or -1 when the program is still running after `timeout`.
int WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Asks without blocking. Once the process has ended this also reaps it, after which the
        // pid may be given to another process and must not be used again.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // A process ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137 and
            // cannot be taken for an exit status of 0 or for the -1 of a timeout.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Asks the server to end and gives it 10 s. One that does not is killed and reaped, so nothing is
// left on the port, but the result stays -1 and a test expecting 0 still fails.
int Stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    const int status = WaitForExit(pid, std::chrono::seconds(10));
    if (status < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return status;
}

// Used both by the clients and by the test that occupies the port. Port and address have to be in
// network byte order: 6666 is 0x1A0A and goes out as 1A, then 0A.
sockaddr_in Loopback() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ServerPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Owns one socket to the server. The constructor cannot report a failure, so a caller checks
// Connected() before the first request.
class Connection {
  public:
    // Retries until the server listens (it may still be starting).
    Connection() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // Every attempt gets a new socket, because the state of one whose connect failed is
            // not specified by POSIX.
            descriptor_ = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in address = Loopback();
            if (::connect(descriptor_, reinterpret_cast<const sockaddr*>(&address),
                          sizeof address) == 0) {
                return;
            }
            ::close(descriptor_);
            // Marks the socket as closed, so the destructor does not close the number again after
            // the last failed attempt.
            descriptor_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // A copy would close the same descriptor a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    // Tells only whether the constructor got through. It stays true after the server has gone,
    // which shows up in a failed send or an empty reply.
    bool Connected() const { return descriptor_ >= 0; }

    // Sends a request and collects the reply until the line goes quiet.
    std::string Exchange(const std::string& request, int quietMs = 100) {
        // MSG_NOSIGNAL turns a send to a vanished server into an error; the default SIGPIPE would
        // end the whole test program. A partial send counts as a failure too.
        if (::send(descriptor_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
            return "<send failed>";
        }
        std::string reply;
        pollfd ready{descriptor_, POLLIN, 0};
        int wait = 5000;  // for the first byte
        // The first byte may take 5 s, later ones only `quietMs`. With 100 ms, parts that come 30
        // ms apart are joined, while one that comes 150 ms late is left for the next call to read.
        // A server that says nothing gives an empty reply.
        while (::poll(&ready, 1, wait) > 0) {
            char buffer[4096];
            const ssize_t got = ::recv(descriptor_, buffer, sizeof buffer, 0);
            // 0 means the server closed the line, a negative value an error. What came before is
            // still returned.
            if (got <= 0) {
                break;
            }
            reply.append(buffer, static_cast<std::size_t>(got));
            wait = quietMs;
        }
        return reply;
    }

    // Sends a request and reads until `size` bytes came back (an answer the caller knows), the
    // line closed, or 5 s passed; for requests sent back to back.
    std::string Answer(const std::string& request, std::size_t size) {
        if (::send(descriptor_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
            return "<send failed>";
        }
        std::string reply;
        pollfd ready{descriptor_, POLLIN, 0};
        // Stopping at the known size saves the quiet wait that Exchange adds to each reply. Bytes
        // beyond `size` that come in the same read are kept, so a comparison with the expected
        // answer notices them.
        while (reply.size() < size && ::poll(&ready, 1, 5000) > 0) {
            char buffer[4096];
            const ssize_t got = ::recv(descriptor_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            reply.append(buffer, static_cast<std::size_t>(got));
        }
        return reply;
    }

  private:
    int descriptor_ = -1;
};

// Holds one server and the folder it works in. The folder stays the same across restarts, so a
// second Start finds the files the first server left. The destructor's body stops the server
// before the members go, and so before the folder does.
class ServerHeadless : public testing::Test {
  protected:
    ~ServerHeadless() override {
        // The check matters: kill with a pid of -1 would signal every process this user may
        // signal.
        if (server_ > 0) {
            Stop(server_);
        }
    }
    // Keeps a single pid, so a running server must be stopped or killed before the next Start.
    // Extra copies are started with StartServer and awaited by the test.
    void Start(const char* option = nullptr) { server_ = StartServer(folder_, option); }
    int StopServer() {
        const int status = Stop(server_);
        // The process has been reaped, so the destructor must not signal its pid again.
        server_ = -1;
        return status;
    }
    // Covers every process started in this folder since the file was last removed, not just the
    // current server.
    std::string Errors() const { return ReadWholeFile(folder_.File("stderr.txt")); }
    // Ends the server as a crash would, before it can write anything more.
    void KillServer() {
        ::kill(server_, SIGKILL);
        ::waitpid(server_, nullptr, 0);
        server_ = -1;
    }

    TempFolder folder_;
    pid_t server_ = -1;
};

TEST_F(ServerHeadless, ServesTheRoadOfALogOnAndKeepsItsUsersAcrossARestart) {
    Start();
    {
        // The block closes the client before the server is stopped.
        Connection client;
        ASSERT_TRUE(client.Connected());
        const std::string name = Gbk("张三");
        EXPECT_EQ(client.Exchange("Register:pw\x11" + name + "\x11" + Gbk("男") + "\x11\x11\x11"),
                  Gbk("注册成功"));
        EXPECT_EQ(client.Exchange("Login:" + name + "\x11pw"), Gbk("登录成功"));
        EXPECT_EQ(client.Exchange("GetOnline:"),
                  "Online:NewMsg127.0.0.1\x11" + name + "\x11" + Gbk("男") + "\x11\x11\x12");
        // The marker in the online answer follows the board: NewMsg before it is fetched, OldMsg
        // after, and NewMsg again once a message has been left.
        EXPECT_EQ(client.Exchange("GetMsg:" + name), "Msg:");
        EXPECT_EQ(client.Exchange("GetOnline:").substr(0, 13), "Online:OldMsg");
        EXPECT_EQ(client.Exchange("PutMsg:" + name + "\x11" + Gbk("内容:你好\r\n\r\n")),
                  Gbk("发送成功"));
        EXPECT_EQ(client.Exchange("GetOnline:").substr(0, 13), "Online:NewMsg");
        // A text that is no known request is answered with the address it came from.
        EXPECT_EQ(client.Exchange("nonsense"), "127.0.0.1");
    }
    EXPECT_EQ(StopServer(), 0);
    const std::string file = ReadWholeFile(folder_.File("Users.Lst"));
    // 37 is two leading bytes plus 35 characters of text, and \x23 is that 35. The literal is
    // split because B is a hex digit and would be read as part of the escape.
    EXPECT_EQ(file.substr(0, 37),
              "\x06\x23"
              "BrisolanServer Ver 0.517 1999.07.10");
    EXPECT_NE(file.find(Gbk("你好")), std::string::npos);
    // The same form as the string above, here with a length of 2 for "pw".
    EXPECT_EQ(file.find("\x06\x02pw"), std::string::npos);  // no clear password

    Start();
    Connection again;
    ASSERT_TRUE(again.Connected());
    EXPECT_EQ(again.Exchange("GetUsers:"), "Users:" + Gbk("张三") + "\x11");
    // The registration outlives the restart but the log on does not, so the list of those online
    // is empty.
    EXPECT_EQ(again.Exchange("GetOnline:"), "Online:OldMsg");
    EXPECT_EQ(Errors(), "");
}

// The line the server prints at start, once it has come (it follows the listening).
std::string PrintedFingerprint(const TempFolder& folder) {
    // Has to match the program's output to the letter, or the search below runs until its time is
    // up.
    const std::string prefix = "KelvamS key fingerprint (SHA-256): ";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        const std::string name = folder.File("stdout.txt");
        // The file appears only when the child has redirected its output, which may be after the
        // first look.
        const std::string printed = std::filesystem::exists(name) ? ReadWholeFile(name) : "";
        const std::size_t at = printed.find(prefix);
        const std::size_t line = printed.find('\n', at);
        // Waits for the line end as well; without it a half-written line would give a shortened
        // fingerprint.
        if (at != std::string::npos && line != std::string::npos) {
            return printed.substr(at + prefix.size(), line - at - prefix.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "<none printed>";
}

TEST_F(ServerHeadless, PrintsItsKeysFingerprintAtStartAndOnRequestAndKeepsTheKeyToItself) {
    Start();
    const std::string fingerprint = PrintedFingerprint(folder_);
    // SHA-256 gives 32 bytes: 64 hex digits and 31 separators between the pairs make 95.
    EXPECT_EQ(fingerprint.size(), 95u) << fingerprint;
    // Only the owner may read and write the key. The mask leaves out special bits such as
    // set-user-ID.
    EXPECT_EQ(std::filesystem::status(folder_.File("Kelvam.key")).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(StopServer(), 0);

    // The same key after a restart, and on request from the command line while it serves.
    ::unlink(folder_.File("stdout.txt").c_str());
    // The earlier output was removed because files are appended to: the first run's line would be
    // found again, and the comparison would prove nothing.
    Start();
    EXPECT_EQ(PrintedFingerprint(folder_), fingerprint);
    ::unlink(folder_.File("stdout.txt").c_str());
    // The running server keeps writing to the file it has open, though its name is gone. This
    // process creates a new one, so the line found next can only be its own.
    const pid_t asked = StartServer(folder_, "--fingerprint");
    EXPECT_EQ(WaitForExit(asked, std::chrono::seconds(10)), 0);
    EXPECT_EQ(PrintedFingerprint(folder_), fingerprint);
    EXPECT_EQ(Errors(), "");
}

TEST_F(ServerHeadless, AskedForAFingerprintWhereNoKeyWasMadeItSaysSoAndMakesNone) {
    // Not run through Start, since this process is expected to end by itself and is reaped by the
    // wait below.
    const pid_t asked = StartServer(folder_, "--fingerprint");
    EXPECT_EQ(WaitForExit(asked, std::chrono::seconds(10)), 1);
    EXPECT_NE(Errors().find("Kelvam.key"), std::string::npos) << Errors();
    // Asking must not create a key as a side effect.
    EXPECT_FALSE(std::filesystem::exists(folder_.File("Kelvam.key")));
}

TEST_F(ServerHeadless, UnderTheTlsRuleAPasswordInTheClearIsRefusedAndTheRestServed) {
    Start("--require-tls");
    Connection client;
    ASSERT_TRUE(client.Connected());
    // The refusal uses the same text as a name already taken. The literal is split because the a
    // of "amy" is a hex digit and would join the escape before it.
    EXPECT_EQ(client.Exchange("Register:pw\x11"
                              "amy\x11\x11\x11\x11"),
              Gbk("名字已被占用"));
    EXPECT_EQ(client.Exchange("Login:amy\x11pw"), Gbk("登录失败"));
    // The empty list shows that the refused registration left no user behind.
    EXPECT_EQ(client.Exchange("GetUsers:"), "Users:");
}

TEST_F(ServerHeadless, ASecondCopyEndsAtOnceSilentlyAndTheFirstGoesOnServing) {
    Start();
    // Connecting first makes sure that the first server is already listening. Otherwise the two
    // copies would race, and either could be the one to end.
    Connection client;
    ASSERT_TRUE(client.Connected());
    const pid_t second = StartServer(folder_);
    EXPECT_EQ(WaitForExit(second, std::chrono::seconds(10)), 0);
    EXPECT_EQ(Errors(), "");
    // Goes over the connection opened before the second copy ran, so it shows that the first
    // server was not disturbed.
    EXPECT_EQ(client.Exchange("GetUsers:"), "Users:");
}

TEST_F(ServerHeadless, ABusyPortIsReportedAndTheServerEndsWithAFailure) {
    const int occupant = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback();
    // The port has to be taken before the server starts, or the server would get it.
    ASSERT_EQ(::bind(occupant, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(occupant, 1), 0);
    const pid_t server = StartServer(folder_);
    EXPECT_EQ(WaitForExit(server, std::chrono::seconds(10)), 1);
    ::close(occupant);
    // The whole output is compared, so a second line would fail as well. 98 is Linux's number for
    // an address in use.
    EXPECT_EQ(Errors(),
              "Kelvams: Windows socket error: Address already in use (98), on API "
              "'bind'\n");
}

TEST_F(ServerHeadless, AUserFileThatFailsToLoadIsReportedSetAsideAndNotLost) {
    // The length is given because the second byte is zero, at which a string made from the bare
    // literal would end.
    WriteWholeFile(folder_.File("Users.Lst"), std::string("\x02\x00", 2));
    Start();
    Connection client;
    ASSERT_TRUE(client.Connected());
    // After the failed load the server goes on and still accepts a new user.
    EXPECT_EQ(client.Exchange("Register:pw\x11"
                              "new\x11\x11\x11\x11"),
              Gbk("注册成功"));
    EXPECT_EQ(Errors(), "Kelvams: Invalid property value.\n");
    bool setAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
        const std::string name = entry.path().filename().string();
        // Tests for the prefix: rfind from position 0 can match nowhere else. The rest of the name
        // is not fixed here, so the folder is searched.
        if (name.rfind("Users.Lst.bad-", 0) == 0) {
            // The file must hold the very bytes that failed to load, so that nothing in it is
            // lost.
            setAside = ReadWholeFile(entry.path().string()) == std::string("\x02\x00", 2);
        }
    }
    EXPECT_TRUE(setAside);
}

// Every kind of change the server acknowledges, then the server killed at once: after the
// restart each is there, and the restart folded them into the user file.
TEST_F(ServerHeadless, EveryAcknowledgedChangeSurvivesAKillAndIsFoldedAtTheRestart) {
    Start();
    {
        Connection client;
        ASSERT_TRUE(client.Connected());
        ASSERT_EQ(client.Exchange("Register:pw\x11" + Gbk("张三") + "\x11\x11old\x11\x11"),
                  Gbk("注册成功"));
        ASSERT_EQ(client.Exchange("Register:pw\x11" + std::string("bob\x11\x11\x11\x11")),
                  Gbk("注册成功"));
        // The old password follows the \x12 and has to be given for the change; pw2 takes its
        // place.
        ASSERT_EQ(client.Exchange("RegModify:pw2\x11" + Gbk("张三") + "\x11" + Gbk("男") +
                                  "\x11new memo\x11\x11\x12pw"),
                  Gbk("注册修改成功"));
        ASSERT_EQ(client.Exchange("Login:bob\x11pw"), Gbk("登录成功"));
        ASSERT_EQ(client.Exchange("PutMsg:bob\x11" + Gbk("内容:第一条\r\n\r\n")), Gbk("发送成功"));
        // Makes sure the first message was really there, so that its absence after the restart is
        // due to the clearing.
        ASSERT_NE(client.Exchange("GetMsg:bob").find(Gbk("第一条")), std::string::npos);
        ASSERT_EQ(client.Exchange("ClearMsg:bob"), Gbk("留言已清除"));
        ASSERT_EQ(client.Exchange("PutMsg:bob\x11" + Gbk("内容:第二条\r\n\r\n")), Gbk("发送成功"));
    }
    KillServer();
    // The kill left no time to fold the changes, so the journal is still there. An orderly stop
    // removes it, as the end of this test shows.
    EXPECT_TRUE(std::filesystem::exists(folder_.File("Users.Lst.journal")));

    Start();
    Connection again;
    ASSERT_TRUE(again.Connected());
    EXPECT_EQ(again.Exchange("GetUsers:"), "Users:" + Gbk("张三") + "\x11" + "bob\x11");
    // Only the changed password is tried, so this passes only if the registration change survived.
    EXPECT_EQ(again.Exchange("Login:" + Gbk("张三") + "\x11pw2"), Gbk("登录成功"));
    EXPECT_EQ(again.Exchange("GetOnline:"), "Online:NewMsg127.0.0.1\x11" + Gbk("张三") + "\x11" +
                                                Gbk("男") + "\x11new memo\x11\x12");
    // Read while the second server is still running: the folding is the work of its start, not of
    // its stop.
    const std::string file = ReadWholeFile(folder_.File("Users.Lst"));
    EXPECT_NE(file.find("new memo"), std::string::npos);
    EXPECT_NE(file.find(Gbk("第二条")), std::string::npos);
    // The clearing has to be carried over as well. If it were lost, the first message would come
    // back beside the second.
    EXPECT_EQ(file.find(Gbk("第一条")), std::string::npos);
    EXPECT_EQ(StopServer(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder_.File("Users.Lst.journal")));
    EXPECT_EQ(Errors(), "");
}

// The server killed again and again while clients keep changing things: whatever it
// acknowledged before any of the kills is there at the end, registrations and messages alike,
// and no restart finds anything to complain of but a change a kill cut short. A message is
// answered only after its quiet time, so several clients change at once, which also leaves
// several requests in flight at each kill.
TEST_F(ServerHeadless, NoAcknowledgedChangeIsLostUnderRepeatedKills) {
    const std::string sent = Gbk("发送成功");
    const std::string registered = Gbk("注册成功");
    // Guards both lists below while the changer threads of a round run. Outside a round the test
    // reads them without it, as the threads have been joined.
    std::mutex guard;
    std::vector<std::string> acknowledged;
    std::vector<std::string> users{"bob"};
    Start();
    {
        Connection client;
        ASSERT_TRUE(client.Connected());
        // Bob has to exist before the threads start, since every note is addressed to him.
        ASSERT_EQ(client.Answer("Register:pw\x11" + std::string("bob\x11\x11\x11\x11"),
                                registered.size()),
                  registered);
    }
    constexpr int Changers = 4;
    for (int round = 0; round < 6; ++round) {
        // Each round's kill comes after another number of answers.
        const std::size_t killAfter =
            acknowledged.size() + 12 + 7 * static_cast<std::size_t>(round);
        // Only notes count, as this follows the size of `acknowledged`. The first round is killed
        // after 12 more notes, the sixth after 12 + 7 * 5 = 47 more. It is atomic because the main
        // thread reads it without the lock.
        std::atomic<std::size_t> answered{acknowledged.size()};
        const auto change = [&](int changer) {
            Connection client;
            // The loop normally ends at the return below, when the kill breaks the connection;
            // Connected() only catches a connection that never came about.
            for (int i = 0; client.Connected(); ++i) {
                // Round, changer and count make each name and note unique, such as 2.0.7, so that
                // each can be looked for by itself at the end.
                const std::string tag =
                    std::to_string(round) + "." + std::to_string(changer) + "." + std::to_string(i);
                // Every fifth request, at i = 4, 9, 14 and so on, registers a user; the others
                // leave notes.
                const bool registering = i % 5 == 4;
                const std::string request = registering
                                                ? "Register:pw\x11u" + tag + "\x11\x11\x11\x11"
                                                : "PutMsg:bob\x11note " + tag + "\r\n";
                const std::string& expected = registering ? registered : sent;
                // A request without its full answer is not recorded: the server may or may not
                // have kept it, and the test claims nothing about it.
                if (client.Answer(request, expected.size()) != expected) {
                    return;
                }
                // Held over both the push and the count, so `answered` never goes back to an older
                // size.
                const std::lock_guard<std::mutex> lock(guard);
                (registering ? users : acknowledged).push_back((registering ? "u" : "note ") + tag);
                answered = acknowledged.size();
            }
        };
        std::vector<std::thread> changers;
        for (int changer = 0; changer < Changers; ++changer) {
            changers.emplace_back(change, changer);
        }
        // Ends the wait if the server stops answering, and the check after the join then fails the
        // round.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (answered < killAfter && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The kill has to come before the joins, because the threads stop only when their
        // connection breaks.
        KillServer();
        for (std::thread& changer : changers) {
            changer.join();
        }
        // Comes after the joins, since leaving the test with unjoined threads would terminate the
        // program. More answers than asked for are fine, as some arrive between the last look and
        // the kill.
        ASSERT_GE(answered, killAfter) << "round " << round;
        // Starts on the files as the kill left them. After the last round this is the server that
        // the checks below question.
        Start();
    }

    Connection check;
    ASSERT_TRUE(check.Connected());
    ASSERT_EQ(check.Exchange("Login:bob\x11pw"), Gbk("登录成功"));
    const std::string board = check.Exchange("GetMsg:bob");
    ASSERT_FALSE(acknowledged.empty());
    for (const std::string& note : acknowledged) {
        // The line end is part of the search: without it "note 0.1.1" would also be found inside
        // "note 0.1.10", and a lost note could go unnoticed.
        EXPECT_NE(board.find(note + "\r\n"), std::string::npos) << note;
    }
    const std::string list = check.Exchange("GetUsers:");
    for (const std::string& user : users) {
        // The separator does the same for names, so u0.1.4 is not found in u0.1.49.
        EXPECT_NE(list.find(user + "\x11"), std::string::npos) << user;
    }
    // Holds the output of all the runs, as each restart appended to the same file. The loop allows
    // one kind of line, about a change the kill interrupted; any other fails.
    std::istringstream errors(Errors());
    for (std::string line; std::getline(errors, line);) {
        EXPECT_NE(line.find("a change cut short by a crash was dropped"), std::string::npos)
            << line;
    }
}

}  // namespace

// Help, the version and a word the program does not know end it at once: no server starts
// and no key or user file is made where it was run.
TEST_F(ServerHeadless, HelpVersionOrAnUnknownOptionEndItAtOnceAndStartNothing) {
    // Status 2 stands for a command line that was not understood, unlike the 1 of a busy port or a
    // missing key.
    const struct {
        const char* Option;
        int Status;
        const char* Printed;  // on standard output
        const char* Said;     // on standard error
    } cases[] = {
        {"--help", 0, "--max-users <count>", ""},
        {"--version", 0, "KelvamS ", ""},
        {"--frobnicate", 2, "", "Unknown option 'frobnicate'."},
        {"--max-users=none", 2, "", "is no whole number above 0"},
        {"users.lst", 2, "", "Unexpected argument 'users.lst'."},
    };
    for (const auto& run : cases) {
        SCOPED_TRACE(run.Option);
        ::unlink(folder_.File("stdout.txt").c_str());
        ::unlink(folder_.File("stderr.txt").c_str());
        // Both files were removed before this run, so what is read next comes from it alone. The
        // child creates them anew before it starts the program.
        EXPECT_EQ(WaitForExit(StartServer(folder_, run.Option), std::chrono::seconds(10)),
                  run.Status);
        const std::string printed = ReadWholeFile(folder_.File("stdout.txt"));
        EXPECT_NE(printed.find(run.Printed), std::string::npos) << printed;
        EXPECT_NE(Errors().find(run.Said), std::string::npos) << Errors();
        // A rejected command line also gets the usage text, on standard error with the complaint.
        if (run.Status != 0) {
            EXPECT_NE(Errors().find("Usage: KelvamS [options]"), std::string::npos) << Errors();
        }
        EXPECT_FALSE(std::filesystem::exists(folder_.File("Kelvam.key")));
        EXPECT_FALSE(std::filesystem::exists(folder_.File("Users.Lst")));
    }
}

TEST_F(ServerHeadless, RegistersAsManyUsersAsTheAdministratorAllowsAndRefusesTheNext) {
    Start("--max-users=70");
    Connection client;
    ASSERT_TRUE(client.Connected());
    for (int i = 0; i < 70; ++i) {
        // Stops at the first refusal and names its number, as every later registration would only
        // fail in the same way.
        ASSERT_EQ(client.Exchange("Register:pw\x11user" + std::to_string(i) + "\x11\x11\x11\x11"),
                  Gbk("注册成功"))
            << i;
    }
    // The 71st name is new, so the limit alone can refuse it, although the answer is the one for a
    // name already taken.
    EXPECT_EQ(client.Exchange("Register:pw\x11one more\x11\x11\x11\x11"), Gbk("名字已被占用"));
}

/*
 * Runs a TcpListener against real loopback sockets and checks what reaches its callbacks, what its
 * peers receive and which connections it ends. Except in the last fixture, whose listener is a
 * child process, listener and clients share the test's thread, so the exchange advances while a
 * wait runs the Qt event loop. The fixtures set their callbacks before Open, and a test that needs
 * another answer replaces OnClientRead before its client sends. The child's port comes back
 * through a pipe, and its CPU use is read from /proc.
 */
#include "platform/TcpListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QTcpServer>

#include <QTest>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SocketError.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtPrinters.h"

namespace {

class TcpListenerTest : public testing::Test {
  protected:
    TcpListenerTest() {
        listener.OnClientRead = [this](TcpConnection& connection, std::string_view text) {
            // Copies the bytes out of the view; text and address are pushed together, so reads[i]
            // and addresses[i] describe the same read.
            reads.emplace_back(text);
            addresses.push_back(connection.RemoteAddress());
            if (echo) {
                connection.SendText(text);
            }
        };
        listener.Open();
    }

    // Port 0 lets the system pick a free port, which Port() tells once the listener is open.
    TcpListener listener{0, 5};
    std::vector<std::string> reads;
    std::vector<std::string> addresses;
    bool echo = true;
};

TEST_F(TcpListenerTest, EachReadHandsOverAllWaitingBytesWithTheDottedQuadAddress) {
    LoopbackClient client(listener.Port());
    // The explicit length of 5 keeps the zero byte and what follows it: built from the literal
    // alone, the string would end after "a".
    const std::string binary("a\0b\x11\xFF", 5);
    EXPECT_EQ(client.Exchange(binary), binary);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0], binary);
    EXPECT_EQ(addresses[0], "127.0.0.1");
}

TEST_F(TcpListenerTest, ALargeReplyGoesOutWhole) {
    LoopbackClient client(listener.Port());
    echo = false;
    listener.OnClientRead = [](TcpConnection& connection, std::string_view) {
        connection.SendText(std::string(300000, 'z'));
    };
    client.Send("go");
    std::string received;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // TCP may deliver the reply in pieces, so each round appends what has come until
            // 300000 bytes are there.
            received += client.Receive(100);
            return received.size() >= 300000;
        },
        5000));
    EXPECT_EQ(received, std::string(300000, 'z'));
}

TEST_F(TcpListenerTest, AReplyLongerThanTheQueueBoundGoesOutWholeToAReadingPeer) {
    LoopbackClient client(listener.Port());
    const std::string board(2 * 1024 * 1024 + 1, 'b');
    listener.OnClientRead = [&](TcpConnection& connection, std::string_view) {
        connection.SendText(board);
    };
    client.Send("GetMsg:");
    std::string received;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            received += client.Receive(100);
            return received.size() >= board.size();
        },
        10000));
    EXPECT_EQ(received.size(), board.size());
    EXPECT_EQ(listener.ConnectionCount(), 1u);
}

TEST_F(TcpListenerTest, APeerThatStopsReadingIsCutOffOnceItsQueueIsFull) {
    LoopbackClient client(listener.Port());
    listener.OnClientRead = [](TcpConnection& connection, std::string_view) {
        // Never read by the client: the kernel buffers fill and the queue grows.
        for (int i = 0; i < 64; ++i) {
            // 64 texts of 256 KiB make 16 MiB, all written within one callback, so the event loop
            // gets no turn in which the client could read.
            connection.SendText(std::string(256 * 1024, 'q'));
        }
    };
    // With a one-byte limit the client's Qt socket stops taking data from the kernel. Without it
    // Qt would read everything into its own memory and the listener's queue would drain.
    client.Socket().setReadBufferSize(1);
    client.Send("flood");
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener.ConnectionCount() == 0; }, 5000));
}

// Whoever writes to a connection may be walking what its end takes with it: one that ends
// within SendText (here cut off for not reading) is forgotten only after the writer returns.
TEST_F(TcpListenerTest, AConnectionEndedWhileWrittenToIsForgottenOnlyAfterTheWriterReturns) {
    LoopbackClient client(listener.Port());
    bool writing = false;
    bool gone = false;
    bool goneWhileWriting = false;
    listener.OnClientGone = [&](std::uint64_t) {
        gone = true;
        // Samples the flag at the moment of the callback: true would mean the connection was
        // forgotten from inside SendText, while the loop below still used it.
        goneWhileWriting = writing;
    };
    listener.OnClientRead = [&](TcpConnection& connection, std::string_view) {
        writing = true;
        for (int i = 0; i < 64; ++i) {
            connection.SendText(std::string(256 * 1024, 'q'));
        }
        EXPECT_EQ(listener.Find(connection.Serial()), &connection);
        writing = false;
    };
    client.Socket().setReadBufferSize(1);
    client.Send("flood");
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone; }, 5000));
    EXPECT_FALSE(goneWhileWriting);
    EXPECT_EQ(listener.ConnectionCount(), 0u);
}

TEST_F(TcpListenerTest, ClosingClosesEveryConnectionAndTheListener) {
    LoopbackClient first(listener.Port());
    LoopbackClient second(listener.Port());
    // A client can be connected in the kernel before the listener has accepted it. Waiting for 2
    // makes sure that Close has both connections to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.ConnectionCount() == 2; }, 5000));
    listener.Close();
    EXPECT_TRUE(first.WaitForDisconnect());
    EXPECT_TRUE(second.WaitForDisconnect());
    EXPECT_FALSE(listener.IsOpen());
}

TEST_F(TcpListenerTest, AConnectionThePeerDropsIsForgottenSilently) {
    {
        LoopbackClient client(listener.Port());
        ASSERT_TRUE(QTest::qWaitFor([&] { return listener.ConnectionCount() == 1; }, 5000));
        client.Socket().abort();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener.ConnectionCount() == 0; }, 5000));
    LoopbackClient again(listener.Port());
    EXPECT_EQ(again.Exchange("still serving"), "still serving");
}

// A peer that connects and says nothing would hold a connection and a descriptor for ever:
// past the limit it is ended, unless it spoke or the owner keeps it.
TEST_F(TcpListenerTest, ASilentConnectionIsEndedAfterTheIdleLimitUnlessItSpokeOrIsKept) {
    listener.SetIdleLimitMs(300, [](const TcpConnection& connection) {
        return connection.RemoteAddress() == "127.0.0.3";
    });
    LoopbackClient silent(listener.Port());
    LoopbackClient speaking(listener.Port());
    LoopbackClient kept(listener.Port(), "127.0.0.3");
    EXPECT_EQ(speaking.Exchange("hello"), "hello");
    EXPECT_TRUE(silent.WaitForDisconnect(5000));
    EXPECT_EQ(speaking.Exchange("still here"), "still here");
    EXPECT_EQ(kept.Exchange("kept"), "kept");
    EXPECT_EQ(listener.ConnectionCount(), 2u);
}

// One address may hold so many connections at once, and the next is ended as it comes; other
// addresses, and the exempt one, are not held back, and a freed place is taken again.
TEST_F(TcpListenerTest, ConnectionsFromOneAddressAreCappedAndOthersStillServed) {
    listener.SetPerAddressLimit(2, "127.0.0.4");
    LoopbackClient first(listener.Port());
    LoopbackClient second(listener.Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.ConnectionCount() == 2; }, 5000));
    {
        LoopbackClient third(listener.Port());
        EXPECT_TRUE(third.WaitForDisconnect(5000));
    }
    LoopbackClient elsewhere(listener.Port(), "127.0.0.2");
    EXPECT_EQ(elsewhere.Exchange("other"), "other");
    std::vector<std::unique_ptr<LoopbackClient>> exempt;
    for (int i = 0; i < 4; ++i) {
        exempt.push_back(std::make_unique<LoopbackClient>(listener.Port(), "127.0.0.4"));
        EXPECT_EQ(exempt.back()->Exchange("own"), "own") << i;
    }
    first.Socket().abort();
    // Two capped, one from elsewhere and four exempt make 7; dropping first leaves 6. Until the
    // listener has seen the drop, the place still counts as taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.ConnectionCount() == 6; }, 5000));
    LoopbackClient again(listener.Port());
    EXPECT_EQ(again.Exchange("again"), "again");
}

// A raw connection whose reading is held: what its peer sends waits, the peer is held back
// once every buffer between is full, and it all comes once reading goes on.
class HeldReadingTest : public testing::Test {
  protected:
    HeldReadingTest() {
        listener.SetRawOpening([](char first) { return first == 'R'; });
        listener.OnRawRead = [this](TcpConnection& connection, std::string_view bytes) {
            raw.append(bytes);
            held = &connection;
            // Holds once: raw equals "R" if that byte came alone in the first read, and is longer
            // after later ones. Tests therefore send "R" by itself and wait for held before
            // sending more.
            if (holdAfterFirst && raw == "R") {
                connection.HoldReading();
            }
        };
        listener.Open();
    }

    TcpListener listener{0, 5};
    std::string raw;
    // Not owned, and null until the first raw read, which is what the waits look for. Use it while
    // the connection is still open.
    TcpConnection* held = nullptr;
    bool holdAfterFirst = true;
};

TEST_F(HeldReadingTest, HoldsThePeerBackUntilReadingGoesOnThenHandsOverEverything) {
    LoopbackClient client(listener.Port());
    client.Send("R");
    ASSERT_TRUE(QTest::qWaitFor([&] { return held != nullptr; }, 5000));
    // Far more than the socket's buffer and the system's on both sides hold.
    const std::string flood(48 * 1024 * 1024, 'x');
    client.Socket().write(flood.data(), static_cast<qint64>(flood.size()));
    // This wait is meant to run out: bytes still unsent after a second show that the held reading
    // pushes back as far as the client.
    EXPECT_FALSE(QTest::qWaitFor([&] { return client.Socket().bytesToWrite() == 0; }, 1000));
    EXPECT_EQ(raw, "R");
    held->GoOnReading();
    EXPECT_TRUE(QTest::qWaitFor([&] { return raw.size() == flood.size() + 1; }, 20000));
    EXPECT_EQ(raw.find_first_not_of('x', 1), std::string::npos);
}

TEST_F(HeldReadingTest, WhatWaitsWhenThePeerClosesIsStillHandedOver) {
    {
        LoopbackClient client(listener.Port());
        client.Send("R");
        ASSERT_TRUE(QTest::qWaitFor([&] { return held != nullptr; }, 5000));
        client.Send("the last words");
        client.Socket().disconnectFromHost();
        ASSERT_TRUE(client.WaitForDisconnect());
    }
    // GoOnReading is not called here: the peer's close alone must bring out the held bytes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener.ConnectionCount() == 0; }, 5000));
    EXPECT_EQ(raw, "Rthe last words");
}

TEST(TcpListenerPort, ABusyPortFailsWithTheSystemsTextCodeAndCall) {
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::AnyIPv4, 0));
    TcpListener listener(occupant.serverPort(), 5);
    try {
        listener.Open();
        FAIL() << "opened a busy port";
    } catch (const SocketError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Windows socket error: Address already in use (98), on API 'bind'");
        // 98 is EADDRINUSE on Linux, the same number as in the text above.
        EXPECT_EQ(error.Code(), 98);
    }
    EXPECT_FALSE(listener.IsOpen());
}

// The listener in a process of its own, with few descriptors.
class ListenerOutOfDescriptors : public testing::Test {
  protected:
    // The child points its output at the pipe, lowers its own limit, which survives exec, and
    // becomes the host program. The parent closes its write end before reading, so a child that
    // dies without printing gives end of file and fails the ASSERT_GT instead of leaving the read
    // hanging.
    void SetUp() override {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            const rlimit few{24, 24};
            ::setrlimit(RLIMIT_NOFILE, &few);
            ::execl(LISTENER_HOST, LISTENER_HOST, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // Reading one byte less than the size leaves a final zero, so atoi gets a terminated
        // string: "40123\n" gives 40123.
        char line[16] = {};
        const ssize_t got = ::read(out[0], line, sizeof line - 1);
        ::close(out[0]);
        ASSERT_GT(got, 0);
        port = static_cast<std::uint16_t>(std::atoi(line));
    }
    void TearDown() override {
        for (const int waiting : connections) {
            ::close(waiting);
        }
        // TearDown runs even after a fatal failure in SetUp. child is then -1 if the fork failed,
        // and kill(-1) would signal every process this user may signal.
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    // Starts a connection without waiting for it to be accepted.
    void Connect() {
        // Non-blocking, so connect returns at once and the kernel finishes the handshake, even
        // where the child cannot accept.
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        connections.push_back(descriptor);
    }
    // The child's own CPU time so far, in clock ticks.
    long CpuTicks() const {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The second field is the program's name in parentheses and may itself hold spaces or ')',
        // so parsing starts after the last ')'. From "812 (host) S 1" the stream begins at "S",
        // the third field, hence index 3; fields 14 and 15 are user and system time.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        long user = 0;
        long system = 0;
        for (int index = 3; fields >> field; ++index) {
            if (index == 14) {
                user = std::stol(field);
            } else if (index == 15) {
                system = std::stol(field);
                break;
            }
        }
        return user + system;
    }

    pid_t child = -1;
    std::uint16_t port = 0;
    std::vector<int> connections;
};

TEST_F(ListenerOutOfDescriptors, WaitsWithoutSpinningAndServesAgainOnceDescriptorsFree) {
    // 60 connections against a limit of 24 descriptors leave at least 36 that the child cannot
    // accept.
    for (int i = 0; i < 60; ++i) {
        Connect();
    }
    QTest::qWait(500);  // the listener has run out by now
    const long before = CpuTicks();
    QTest::qWait(2000);
    const long spent = CpuTicks() - before;
    // A listener that keeps failing to accept burns the whole two seconds (200 ticks).
    EXPECT_LT(spent, 40) << "ticks of CPU in 2 s while connections waited";

    for (const int waiting : connections) {
        ::close(waiting);
    }
    // Keeps TearDown from closing these numbers again, when they may already stand for other
    // descriptors.
    connections.clear();
    LoopbackClient again(port);
    EXPECT_EQ(again.Exchange("served again"), "served again");
}

}  // namespace

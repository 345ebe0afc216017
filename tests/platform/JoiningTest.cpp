// The sockets' joining over loopback: pieces that a peer sends with gaps come out as one
// message, a message whole by its form at once, and what waits when a peer closes last.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/TcpClient.h"
#include "platform/TcpListener.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtPrinters.h"

namespace {

// A message is whole once it ends with a full stop.
std::size_t UpToAFullStop(std::string_view text) {
    return text.ends_with('.') ? text.size() : 0;
}

constexpr int Forever = 600000;  // no quiet time runs out during a test

class ListenerJoining : public testing::Test {
  protected:
    void Open(int quietMs) {
        listener.SetJoinRule({UpToAFullStop, nullptr, 1 << 20, quietMs});
        listener.OnClientRead = [this](TcpConnection&, std::string_view text) {
            messages.emplace_back(text);
        };
        listener.Open();
    }
    // Sends the pieces 10 ms apart, each its own segment on the wire.
    void SendInPieces(LoopbackClient& client, const std::vector<std::string>& pieces) {
        for (const std::string& piece : pieces) {
            client.Send(piece);
            QTest::qWait(10);
        }
    }
    bool WaitForMessages(std::size_t count) {
        return QTest::qWaitFor([&] { return messages.size() >= count; }, 5000);
    }

    TcpListener listener{0, 5};
    std::vector<std::string> messages;
};

TEST_F(ListenerJoining, PiecesWithGapsComeAsOneMessageOnceItsFormIsWhole) {
    Open(Forever);
    LoopbackClient client(listener.Port());
    SendInPieces(client, {"one ", "two ", "three."});
    ASSERT_TRUE(WaitForMessages(1));
    SendInPieces(client, {"four."});
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(messages, (std::vector<std::string>{"one two three.", "four."}));
}

TEST_F(ListenerJoining, AMessageItsFormCannotEndIsTakenOnceTheConnectionIsQuiet) {
    Open(100);
    LoopbackClient client(listener.Port());
    SendInPieces(client, {"no ", "end ", "in sight"});
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(messages, std::vector<std::string>{"no end in sight"});
}

TEST_F(ListenerJoining, WhatWaitsWhenThePeerClosesIsTheLastMessage) {
    Open(Forever);
    {
        LoopbackClient client(listener.Port());
        SendInPieces(client, {"Logout:", "amy"});
    }
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(messages, std::vector<std::string>{"Logout:amy"});
}

TEST_F(ListenerJoining, ClosingTheListenerDropsWhatWaits) {
    Open(50);
    LoopbackClient client(listener.Port());
    SendInPieces(client, {"half"});
    listener.Close();
    // Nothing is left that could hand it over later: no connection, and what the event loop
    // still held for them is served.
    EXPECT_EQ(listener.ConnectionCount(), 0u);
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.empty());
}

class ClientJoining : public testing::Test {
  protected:
    ClientJoining() {
        server.listen(QHostAddress::LocalHost);
        client.SetAddress("127.0.0.1");
        client.SetPort(server.serverPort());
        client.SetJoinRule({UpToAFullStop, nullptr, 1 << 20, Forever});
        client.OnRead = [this](std::string_view text) { messages.emplace_back(text); };
        client.OnDisconnect = [this] { ++disconnects; };
        client.Open();
        EXPECT_TRUE(server.waitForNewConnection(5000));
        peer.reset(server.nextPendingConnection());
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.IsConnected(); }, 5000));
    }
    void Send(const std::string& piece) {
        peer->write(piece.data(), static_cast<qint64>(piece.size()));
        peer->flush();
        QTest::qWait(10);
    }

    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;
    TcpClient client{0};
    std::vector<std::string> messages;
    int disconnects = 0;
};

TEST_F(ClientJoining, AReplyInPiecesIsReadOnceAndWhatWaitsComesWhenTheServerCloses) {
    Send("Msg:first ");
    Send("half.");
    Send("Msg:cut");
    EXPECT_EQ(messages, std::vector<std::string>{"Msg:first half."});
    peer->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return disconnects == 1; }, 5000));
    EXPECT_EQ(messages, (std::vector<std::string>{"Msg:first half.", "Msg:cut"}));
}

TEST_F(ClientJoining, ClosingThisEndDropsWhatWaitsAndIsNoDisconnection) {
    Send("Msg:cut");
    client.Close();
    // News of a connection's end is posted to the event loop: serving it shows there is none.
    EXPECT_FALSE(client.IsConnected());
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(disconnects, 0);
}

}  // namespace

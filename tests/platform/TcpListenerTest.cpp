#include "platform/TcpListener.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTest>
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
            reads.emplace_back(text);
            addresses.push_back(connection.RemoteAddress());
            if (echo) {
                connection.SendText(text);
            }
        };
        listener.Open();
    }

    TcpListener listener{0, 5};
    std::vector<std::string> reads;
    std::vector<std::string> addresses;
    bool echo = true;
};

TEST_F(TcpListenerTest, EachReadHandsOverAllWaitingBytesWithTheDottedQuadAddress) {
    LoopbackClient client(listener.Port());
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
            received += client.Receive(100);
            return received.size() >= 300000;
        },
        5000));
    EXPECT_EQ(received, std::string(300000, 'z'));
}

TEST_F(TcpListenerTest, APeerThatStopsReadingIsCutOffOnceItsQueueIsFull) {
    LoopbackClient client(listener.Port());
    listener.OnClientRead = [](TcpConnection& connection, std::string_view) {
        // Never read by the client: the kernel buffers fill and the queue grows.
        for (int i = 0; i < 64; ++i) {
            connection.SendText(std::string(256 * 1024, 'q'));
        }
    };
    client.Socket().setReadBufferSize(1);
    client.Send("flood");
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener.ConnectionCount() == 0; }, 5000));
}

TEST_F(TcpListenerTest, ClosingClosesEveryConnectionAndTheListener) {
    LoopbackClient first(listener.Port());
    LoopbackClient second(listener.Port());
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
        EXPECT_EQ(error.Code(), 98);
    }
    EXPECT_FALSE(listener.IsOpen());
}

}  // namespace

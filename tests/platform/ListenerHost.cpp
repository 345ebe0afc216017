// listener_host: an echo server on the listener under test, on a free loopback port that it
// prints on its first line; for tests that run the listener in a process of its own.
#include <QCoreApplication>
#include <cstdio>

#include "platform/TcpListener.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    TcpListener listener(0, 5);
    listener.SetBindAddress("127.0.0.1");
    listener.OnClientRead = [](TcpConnection& connection, std::string_view text) {
        connection.SendText(text);
    };
    listener.Open();
    std::printf("%u\n", listener.Port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

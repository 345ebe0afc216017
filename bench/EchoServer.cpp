// The floor for the load benchmark: a server on the same socket layer as KelvamS that sends
// every request straight back.   echo_server PORT
#include <QCoreApplication>
#include <cstdlib>

#include "platform/TcpListener.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const auto port = static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 7777);
    TcpListener listener(port, 5);
    listener.OnClientRead = [](TcpConnection& connection, std::string_view request) {
        connection.SendText(request);
    };
    listener.Open();
    return QCoreApplication::exec();
}

// The floor for the load benchmark: a server on the same socket layer as KelvamS that sends
// every request straight back; with a folder, it offers TLS beside plain as KelvamS does, with
// the key kept there (made when missing).
//   echo_server PORT [TLS_FOLDER]
#include <QCoreApplication>
#include <cstdlib>

#include "platform/TcpListener.h"
#include "platform/TlsIdentity.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const auto port = static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 7777);
    TcpListener listener(port, 5);
    listener.OnClientRead = [](TcpConnection& connection, std::string_view request) {
        connection.SendText(request);
    };
    if (argc > 2) {
        listener.SetTls(TlsIdentity::LoadOrMake(argv[2]).ServerConfiguration());
    }
    listener.Open();
    return QCoreApplication::exec();
}

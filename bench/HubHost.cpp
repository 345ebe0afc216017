// The hub under the relay benchmarks, on 127.0.0.1:PORT.
//   hub_host hub PORT [ADDRESS]
//                        the client's real hub: a main window logged on from 127.0.0.1 (its own
//                        chat connection in the hub), so every connection from this machine is
//                        admitted; on 127.0.0.1
//                        alone, or on ADDRESS (0.0.0.0: every address) for peers elsewhere,
//                        which invite themselves in
//   hub_host floor PORT  the floor: the same socket layer, each message written to every other
//                        connection by a plain loop
#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "client/windows/Main.h"
#include "platform/TcpListener.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s hub|floor PORT [ADDRESS]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    if (std::strcmp(argv[1], "hub") == 0) {
        TfrmKelvamC window(SessionSettings{1, port, argc == 4 ? argv[3] : "127.0.0.1"});
        // Online as after a logon, with no server to answer: the hub, and the own chat
        // connection in it, as in the program.
        window.Session().LogOn({"127.0.0.1", "127.0.0.1", "bench", ""});
        return QApplication::exec();
    }
    TcpListener floor(port, 5);
    floor.SetBindAddress("127.0.0.1");
    floor.OnClientRead = [&floor](TcpConnection& from, std::string_view message) {
        for (TcpConnection* connection : floor.Connections()) {
            if (connection != &from) {
                connection->SendText(message);
            }
        }
    };
    floor.Open();
    return QApplication::exec();
}

#pragma once

#include <QString>
#include <string>

class QWidget;
class ServerConnection;

// What a dialog does when its connection to the server is refused for the server's key: asks
// whether to take a changed key (no by default) and, taken, pins it and connects again.
void ServerKeyChanged(QWidget* dialog, ServerConnection& connection, const std::string& pinned,
                      const std::string& shown);
// Said when a server whose key is pinned answers only in the clear.
QString ServerInTheClear();

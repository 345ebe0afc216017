#pragma once

class QWidget;
class ServerConnection;

// What a dialog's connection to the server does when it is refused for the server's key: a
// changed key is asked about (no by default) and, taken, pinned and connected to again, unless
// the administrator pinned the key, which binds; a server that answers only in the clear after
// a pin is said in the message box.
void AskAboutServerKeys(QWidget* dialog, ServerConnection& connection);

// Whether a password may go out on `connection`: always inside TLS; in the clear only where the
// administrator allows it and the user said yes for that server address, asked now when not
// yet (no by default), the yes remembered.
bool MaySendPassword(QWidget* dialog, const ServerConnection& connection);

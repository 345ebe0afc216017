#pragma once

class QWidget;
class ServerConnection;

// What a dialog's connection to the server does when it is refused for the server's key: a
// changed key is asked about (no by default) and, taken, pinned and connected to again; a
// server that answers only in the clear after a pin is said in the message box.
void AskAboutServerKeys(QWidget* dialog, ServerConnection& connection);

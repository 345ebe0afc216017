#pragma once

#include <QStringList>
#include <variant>

#include "platform/CommandLine.h"
#include "server/ServerHost.h"

// What KelvamS is asked on its command line: to print its key's fingerprint and end, or to
// serve with these settings.
struct ServerOptions {
    bool Fingerprint = false;
    ServerHost::Settings Settings;
};

// The options in `arguments` (the program's first), or how the program ends instead: help,
// version, or a mistake with the usage.
std::variant<ServerOptions, CommandLine::Ending> ParseServerOptions(const QStringList& arguments);

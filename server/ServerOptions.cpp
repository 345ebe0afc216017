/*
 * Turns the arguments into server settings, or into the way the program ends instead.
 * CommandLine::Parse runs first, and an ending from it is returned before any option is looked at.
 * What the user gave then goes over the defaults of a fresh ServerOptions, with a bad count ending
 * through CommandLine::Mistake.
 */
#include "server/ServerOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

std::variant<ServerOptions, CommandLine::Ending> ParseServerOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Kelvam chat server: registrations, presence and message boards for "
                       "the local network, on port 6666. In a window on a desktop; without one "
                       "where no display can be opened."));
    const QCommandLineOption fingerprint(
        QStringLiteral("fingerprint"),
        QStringLiteral("Print the key's fingerprint (SHA-256) from the working folder and end."));
    const QCommandLineOption requireTls(
        QStringLiteral("require-tls"),
        QStringLiteral("Answer a request that carries a password only inside TLS."));
    const QCommandLineOption maxUsers(
        QStringLiteral("max-users"),
        QStringLiteral("How many users may be registered (default %1).")
            .arg(UserDirectory::MaxRegistrations),
        QStringLiteral("count"));
    parser.addOptions({fingerprint, requireTls, maxUsers});
    if (auto ending = CommandLine::Parse(parser, arguments)) {
        return *ending;
    }
    ServerOptions options;
    options.Fingerprint = parser.isSet(fingerprint);
    options.Settings.RequireTls = parser.isSet(requireTls);
    // Without the option, MaxUsers keeps the default that Settings gives it.
    if (parser.isSet(maxUsers)) {
        bool number = false;
        const qulonglong count = parser.value(maxUsers).toULongLong(&number);
        // Text such as 'abc' or '2.5' leaves number false; '0' converts well, so it needs its own
        // test.
        if (!number || count == 0) {
            return CommandLine::Mistake(
                parser, QStringLiteral("The number of users '%1' is no whole number above 0.")
                            .arg(parser.value(maxUsers)));
        }
        options.Settings.MaxUsers = count;
    }
    return options;
}

#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

// A program's command line as on every Linux program: --help lists every option, --version
// says the version, and an option the program does not know (or a word where it takes none) is
// refused with the usage. Read before anything starts, so that none of these starts a server,
// opens a window or makes a key.
namespace CommandLine {

// Where the program ends instead of starting: what goes to standard output and to standard
// error, and the exit status (0 for help and version, 2 for a mistake).
struct Ending {
    int Status = 0;
    QString Out;
    QString Err;
};

// The program's name and version, as --help and --version say them.
void Name(const char* program);
// The command line as the system gave it, before any application object exists.
QStringList Arguments(int argc, char** argv);

// Parses `arguments` (the program's first) with the options already added to `parser`, whose
// help and version options this adds. An ending when the program is not to start.
std::optional<Ending> Parse(QCommandLineParser& parser, const QStringList& arguments);

// The usage after `mistake`, as a refused command line ends.
Ending Mistake(const QCommandLineParser& parser, const QString& mistake);

// Prints an ending's texts.
int Finish(const Ending& ending);

}  // namespace CommandLine

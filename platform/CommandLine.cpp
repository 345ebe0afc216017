/*
 * Turns the raw arguments into either leave to start (nullopt) or an Ending, which carries the
 * texts and the exit status. Name has to run before Parse, since the usage and the version line
 * read the name and version back from QCoreApplication's static settings. Finish then prints the
 * Ending and hands its status back for the caller to exit with.
 */
#include "platform/CommandLine.h"

#include <QCoreApplication>
#include <cstdio>

void CommandLine::Name(const char* program) {
    QCoreApplication::setApplicationName(QString::fromLatin1(program));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVAM_VERSION));
}

namespace {

// Read before any application object exists, where Qt names the program "<executable_name>".
QString Usage(const QCommandLineParser& parser) {
    return parser.helpText().replace(QStringLiteral("<executable_name>"),
                                     QCoreApplication::applicationName());
}

}  // namespace

QStringList CommandLine::Arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

std::optional<CommandLine::Ending> CommandLine::Parse(QCommandLineParser& parser,
                                                      const QStringList& arguments) {
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // parse() only reports a mistake, where process() would print and exit by itself. Mistakes are
    // looked at first, so --help beside an unknown option still ends with status 2.
    if (!parser.parse(arguments)) {
        return Mistake(parser, parser.errorText());
    }
    if (parser.isSet(help)) {
        return Ending{0, Usage(parser), {}};
    }
    if (parser.isSet(version)) {
        return Ending{0,
                      QCoreApplication::applicationName() + ' ' +
                          QCoreApplication::applicationVersion() + '\n',
                      {}};
    }
    // A stray word is no error to parse(): "foo" alone gets here and ends as "Unexpected argument
    // 'foo'." with the usage.
    if (!parser.positionalArguments().isEmpty()) {
        return Mistake(parser, QStringLiteral("Unexpected argument '%1'.")
                                   .arg(parser.positionalArguments().constFirst()));
    }
    return std::nullopt;
}

CommandLine::Ending CommandLine::Mistake(const QCommandLineParser& parser, const QString& mistake) {
    return Ending{2, {}, mistake + "\n\n" + Usage(parser)};
}

int CommandLine::Finish(const Ending& ending) {
    std::fputs(ending.Out.toLocal8Bit().constData(), stdout);
    std::fputs(ending.Err.toLocal8Bit().constData(), stderr);
    return ending.Status;
}

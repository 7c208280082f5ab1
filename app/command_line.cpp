#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

const int USAGE_ERROR = 2;

struct Options
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Shows this help and ends.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Shows the program's version and ends.")};
};

void describe(QCommandLineParser &parser, const Options &options)
{
    parser.setApplicationDescription(QStringLiteral(
        "Lists the messages waiting in your POP3 mailboxes (sender, size, date, subject\n"
        "and first lines) without downloading them, and deletes the ones you mark.\n"
        "The settings live beside the program, or for an installed program in\n"
        "$XDG_CONFIG_HOME/varnok-checker/ (by default ~/.config/varnok-checker/)."));
    // "-reverse" is one of Qt's options, not -r -e -v ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(options.help);
    parser.addOption(options.version);
}

QStringList arguments_of(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; i++)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int AnswerInformationOptions(int argc, char **argv)
{
    QCommandLineParser parser;
    Options options;
    describe(parser, options);
    // An unknown option may be Qt's own: it is judged after QApplication has taken those.
    (void)parser.parse(arguments_of(argc, argv));
    if (parser.isSet(options.help)) {
        // The usage line names the program as it was started, which needs the core object
        // (no display needed).
        QCoreApplication core(argc, argv);
        fputs(qPrintable(parser.helpText()), stdout);
        return fflush(stdout) == 0 ? 0 : 1;
    }
    if (parser.isSet(options.version)) {
        printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
               qPrintable(QCoreApplication::applicationVersion()));
        return fflush(stdout) == 0 ? 0 : 1;
    }
    return -1;
}

int CheckRemainingOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    Options options;
    describe(parser, options);
    if (parser.parse(arguments) && parser.positionalArguments().isEmpty())
        return -1;
    QString problem = parser.errorText();
    if (problem.isEmpty())
        problem =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    fprintf(stderr, "%s: %s\nTry '%s --help'.\n", qPrintable(arguments.value(0)),
            qPrintable(problem), qPrintable(arguments.value(0)));
    return USAGE_ERROR;
}

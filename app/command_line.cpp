// SPDX-License-Identifier: GPL-3.0-or-later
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

// The options QGuiApplication and QApplication take out of the command line (their manual
// pages, and X11's older names), by whether a value follows them.
const char *const QT_OPTIONS_WITH_VALUE[] = {"platform",
                                             "platformpluginpath",
                                             "platformtheme",
                                             "plugin",
                                             "qwindowgeometry",
                                             "geometry",
                                             "qwindowtitle",
                                             "title",
                                             "qwindowicon",
                                             "icon",
                                             "session",
                                             "display",
                                             "name",
                                             "style",
                                             "stylesheet",
                                             "qmljsdebugger"};
const char *const QT_OPTIONS_ALONE[] = {"reverse", "widgetcount", "testability",
                                        "nograb",  "dograb",      "sync"};

// Whether `argument` names one of `names` as Qt spells them: one dash or two, and for a
// value, "=value" may follow.
template <size_t N>
bool is_qt_option(const QString &argument, const char *const (&names)[N], bool value_joined)
{
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    if (value_joined)
        name = name.section(QLatin1Char('='), 0, 0);
    for (const char *known : names)
        if (name == QLatin1String(known))
            return true;
    return false;
}

// The arguments with Qt's own options (and their values) left out: what QApplication would
// leave for the program.
QStringList without_qt_options(const QStringList &arguments)
{
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); i++) {
        const QString &argument = arguments[i];
        const bool option = i > 0 && argument.startsWith(QLatin1Char('-')) && argument.size() > 1;
        if (option && is_qt_option(argument, QT_OPTIONS_ALONE, false))
            continue;
        if (option && is_qt_option(argument, QT_OPTIONS_WITH_VALUE, true)) {
            if (!argument.contains(QLatin1Char('=')))
                i++; // its value
            continue;
        }
        rest << argument;
    }
    return rest;
}

} // namespace

int AnswerInformationOptions(int argc, char **argv)
{
    QCommandLineParser parser;
    Options options;
    describe(parser, options);
    // Qt's own options are QApplication's to take.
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
    // Refused here, as QApplication would abort without a display before a later check.
    return CheckRemainingOptions(without_qt_options(arguments_of(argc, argv)));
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

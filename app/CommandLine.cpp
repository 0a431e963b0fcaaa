#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace app {
namespace {

const QString kProgramName = QStringLiteral("zttool");

struct QtOption {
    const char* name;
    bool takesValue;
};

// The options that Qt 6's application objects take away from the command line (QCoreApplication,
// QGuiApplication, QApplication and the X11 platform plug-in). Each is accepted with one or two
// leading dashes, as Qt accepts it.
const QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"geometry", true},
    {"title", true},           {"icon", true},
    {"display", true},         {"name", true},
    {"visual", true},          {"session", true},
    {"style", true},           {"stylesheet", true},
    {"qmljsdebugger", true},   {"reverse", false},
    {"testability", false},    {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"qdevel", false},         {"qdebug", false},
};

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Displays this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Displays the version.")};
    // Taken off the command line before parsing (its file is optional, which the parser cannot
    // express); here for the help only.
    QCommandLineOption diagnostics{
        QStringLiteral("diagnostics"),
        QStringLiteral("Writes the diagnostic log to FILE, the word after the option\n"
                       "(--diagnostics FILE or --diagnostics=FILE); without one, to\n"
                       "$XDG_STATE_HOME/zttool/diagnostics.log\n"
                       "(~/.local/state/zttool/diagnostics.log). A new file is made\n"
                       "readable by the user alone.")};

    Parser() {
        // Qt's own options are single-dash words (-platform xcb), so every option is read as a word.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QStringLiteral(
            "帐套工具: hides chosen account sets of two families of accounting products from their\n"
            "catalogue on a Microsoft SQL Server, and restores them. Besides its options below,\n"
            "Qt's own (-platform, -display, -style and the like) are accepted."));
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(diagnostics);
        for (const QtOption& qt : kQtOptions) {
            QCommandLineOption option(QString::fromLatin1(qt.name), QString(),
                                      qt.takesValue ? QStringLiteral("value") : QString());
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }

    QString usage() const {
        QString text = parser.helpText();
        // Without an application object the parser does not know the program's name.
        return QStringLiteral("Usage: %1 [options]").arg(kProgramName) + text.mid(text.indexOf(u'\n'));
    }

    CommandLineAnswer refuse(const QString& error) const {
        return {false, 2, {}, kProgramName + QStringLiteral(": ") + error + u'\n' + usage(), {}};
    }
};

QString unexpectedArgument(const QString& argument) {
    return QStringLiteral("Unexpected argument '%1'.").arg(argument);
}

// An option's name without its one or two dashes and its "=value"; empty for a word without a dash.
QString optionName(const QString& argument) {
    if (!argument.startsWith(u'-') || argument == QLatin1String("-"))
        return {};
    const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    return name.section(u'=', 0, 0);
}

bool qtOptionTakesValue(const QString& name) {
    for (const QtOption& qt : kQtOptions)
        if (qt.takesValue && name == QLatin1String(qt.name))
            return true;
    return false;
}

// The command line without --diagnostics and its file, which the parser cannot read: a file is
// optional, and it is the word after the option unless that is an option itself.
struct WithoutDiagnostics {
    QStringList rest;
    bool diagnostics = false;
    QString file;  // empty: the default
    QString error; // a refusal
};

WithoutDiagnostics takeDiagnostics(const QStringList& arguments) {
    WithoutDiagnostics taken;
    if (arguments.isEmpty())
        return taken;
    taken.rest << arguments.constFirst(); // the program
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            // Everything after it is an argument, which the parser refuses.
            taken.rest += arguments.mid(i);
            break;
        }
        const QString name = optionName(argument);
        if (name == QLatin1String("diagnostics")) {
            // The last one counts.
            taken.diagnostics = true;
            taken.file.clear();
            if (const qsizetype equals = argument.indexOf(u'='); equals >= 0) {
                taken.file = argument.mid(equals + 1);
                if (taken.file.isEmpty())
                    taken.error = QStringLiteral("Missing file name after '%1'.").arg(argument);
            } else if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(u'-')) {
                taken.file = arguments.at(++i);
            }
            continue;
        }
        taken.rest << argument;
        // A value of Qt's own option is its value, even where it reads "--diagnostics".
        if (qtOptionTakesValue(name) && !argument.contains(u'=') && i + 1 < arguments.size())
            taken.rest << arguments.at(++i);
    }
    return taken;
}

} // namespace

CommandLineAnswer readCommandLine(const QStringList& arguments) {
    Parser p;
    const WithoutDiagnostics taken = takeDiagnostics(arguments);
    if (!p.parser.parse(taken.rest))
        return p.refuse(p.parser.errorText());
    if (!p.parser.positionalArguments().isEmpty())
        return p.refuse(unexpectedArgument(p.parser.positionalArguments().constFirst()));
    if (!taken.error.isEmpty())
        return p.refuse(taken.error);
    if (p.parser.isSet(p.help))
        return {false, 0, p.usage(), {}, {}};
    if (p.parser.isSet(p.version))
        return {false, 0, commandLineVersion(), {}, {}};
    CommandLineAnswer answer;
    if (taken.diagnostics)
        answer.diagnosticsFile = taken.file.isEmpty() ? defaultDiagnosticsFile() : taken.file;
    return answer;
}

CommandLineAnswer readRemainingArguments(const QStringList& arguments) {
    const QStringList rest = takeDiagnostics(arguments).rest;
    if (rest.size() <= 1)
        return {};
    const QString& first = rest.at(1);
    return Parser().refuse(first.startsWith(u'-') ? QStringLiteral("Unknown option '%1'.").arg(first)
                                                  : unexpectedArgument(first));
}

QStringList argumentList(int argc, char** argv) {
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

QString commandLineVersion() {
    return kProgramName + u' ' + QStringLiteral(ZT_VERSION) + u'\n';
}

DisplaySettings displaySettings(const QStringList& arguments) {
    DisplaySettings settings;
    // Qt reads -platform NAME anywhere on the line, and -platform=NAME as well.
    for (const QString& word : arguments)
        if (word == QLatin1String("-platform") || word.startsWith(QLatin1String("-platform=")))
            settings.platformOption = true;
    settings.qpaPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
    settings.display = qEnvironmentVariable("DISPLAY");
    settings.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    return settings;
}

QString missingDisplay(const DisplaySettings& settings) {
    if (settings.platformOption || !settings.qpaPlatform.isEmpty() || !settings.display.isEmpty() ||
        !settings.waylandDisplay.isEmpty())
        return {};
    return kProgramName +
           QStringLiteral(": no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                          "not set); zttool --help and zttool --version work without one\n");
}

QString unreachableDisplay(const DisplaySettings& settings) {
    QString named = settings.platformOption ? QStringLiteral("the platform given with -platform")
                    : !settings.qpaPlatform.isEmpty()
                        ? QStringLiteral("QT_QPA_PLATFORM=") + settings.qpaPlatform
                    : !settings.waylandDisplay.isEmpty() && settings.display.isEmpty()
                        ? QStringLiteral("WAYLAND_DISPLAY=") + settings.waylandDisplay
                        : QStringLiteral("DISPLAY=") + settings.display;
    return kProgramName + QStringLiteral(": cannot open the display (%1); zttool --help and zttool --version "
                                         "work without one\n")
                              .arg(named);
}

QString defaultDiagnosticsFile() {
    // XDG_STATE_HOME counts only as an absolute path; anything else falls back to ~/.local/state.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.startsWith(u'/'))
        state = qEnvironmentVariable("HOME") + QStringLiteral("/.local/state");
    return state + QStringLiteral("/zttool/diagnostics.log");
}

} // namespace app

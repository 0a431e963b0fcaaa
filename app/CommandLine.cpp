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

    Parser() {
        // Qt's own options are single-dash words (-platform xcb), so every option is read as a word.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QStringLiteral(
            "帐套工具: hides chosen account sets of two families of accounting products from their\n"
            "catalogue on a Microsoft SQL Server, and restores them. It has no options of its own;\n"
            "Qt's own (-platform, -display, -style and the like) are accepted."));
        parser.addOption(help);
        parser.addOption(version);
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
        return {false, 2, {}, kProgramName + QStringLiteral(": ") + error + u'\n' + usage()};
    }
};

QString unexpectedArgument(const QString& argument) {
    return QStringLiteral("Unexpected argument '%1'.").arg(argument);
}

} // namespace

CommandLineAnswer readCommandLine(const QStringList& arguments) {
    Parser p;
    if (!p.parser.parse(arguments))
        return p.refuse(p.parser.errorText());
    if (!p.parser.positionalArguments().isEmpty())
        return p.refuse(unexpectedArgument(p.parser.positionalArguments().constFirst()));
    if (p.parser.isSet(p.help))
        return {false, 0, p.usage(), {}};
    if (p.parser.isSet(p.version))
        return {false, 0, commandLineVersion(), {}};
    return {};
}

CommandLineAnswer readRemainingArguments(const QStringList& arguments) {
    if (arguments.size() <= 1)
        return {};
    const QString& first = arguments.at(1);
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

} // namespace app

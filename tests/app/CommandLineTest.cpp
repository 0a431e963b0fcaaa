// The command line: help, version and refusals are answered before any window or display exists;
// Qt's own options still reach the application object.
#include "app/CommandLine.h"

#include "tests/support/QStringPrinting.h"
#include "tests/support/TempAppDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace app;

namespace {

struct Case {
    QStringList arguments;
    bool run;
    int exitCode;
    const char* output; // the start of standard output, or of its second line for a refusal
    const char* error;  // the first line of standard error
};

const Case cases[] = {
    {{}, true, 0, "", ""},
    {{"-platform", "xcb", "-style", "fusion", "-reverse"}, true, 0, "", ""},
    {{"--platform", "offscreen", "-style=fusion", "-qmljsdebugger=port:1", "-display", ":1"},
     true,
     0,
     "",
     ""},
    {{"--help"}, false, 0, "Usage: zttool [options]\n", ""},
    {{"-h"}, false, 0, "Usage: zttool [options]\n", ""},
    {{"-help"}, false, 0, "Usage: zttool [options]\n", ""},
    {{"-platform", "offscreen", "--help"}, false, 0, "Usage: zttool [options]\n", ""},
    {{"--version"}, false, 0, "zttool " ZT_TEST_VERSION "\n", ""},
    {{"-v"}, false, 0, "zttool " ZT_TEST_VERSION "\n", ""},
    {{"--bogus"}, false, 2, "", "zttool: Unknown option 'bogus'."},
    {{"--help", "--bogus"}, false, 2, "", "zttool: Unknown option 'bogus'."},
    {{"-hv"}, false, 2, "", "zttool: Unknown option 'hv'."},
    {{"file.txt"}, false, 2, "", "zttool: Unexpected argument 'file.txt'."},
    {{"--", "-v"}, false, 2, "", "zttool: Unexpected argument '-v'."},
    {{"-platform"}, false, 2, "", "zttool: Missing value after '-platform'."},
    {{"-reverse=1"}, false, 2, "", "zttool: Unexpected value after '-reverse'."},
    {{"--version=2"}, false, 2, "", "zttool: Unexpected value after '--version'."},
};

QString firstLine(const QString& text) {
    return text.section(u'\n', 0, 0);
}

TEST(CommandLine, HelpAndVersionPrintAndEndEverythingElseUnknownIsRefusedWithTheUsage) {
    for (const Case& c : cases) {
        const CommandLineAnswer answer = readCommandLine(QStringList{"zttool"} + c.arguments);
        const std::string what = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(answer.run, c.run) << what;
        if (c.run)
            continue;
        EXPECT_EQ(answer.exitCode, c.exitCode) << what;
        EXPECT_EQ(answer.standardOutput.left(QString::fromUtf8(c.output).size()), QString::fromUtf8(c.output))
            << what;
        EXPECT_EQ(firstLine(answer.standardError), QString::fromUtf8(c.error)) << what;
        // a refusal shows the usage after the error; help shows it alone.
        if (c.exitCode == 2) {
            EXPECT_TRUE(answer.standardError.section(u'\n', 1).startsWith("Usage: zttool [options]\n"))
                << what;
        }
    }
}

TEST(CommandLine, DiagnosticsTakesTheWordAfterItAsItsFileOrWritesToTheDefaultOne) {
    const QString defaultFile = defaultDiagnosticsFile();
    const struct {
        QStringList arguments;
        QString file; // empty: refused
    } diagnosticsCases[] = {
        {{"--diagnostics"}, defaultFile},
        {{"-diagnostics"}, defaultFile},
        {{"--diagnostics", "run.log"}, "run.log"},
        {{"--diagnostics=/tmp/a b.log"}, "/tmp/a b.log"},
        {{"--diagnostics", "-platform", "offscreen"}, defaultFile},
        {{"-platform", "offscreen", "--diagnostics", "run.log", "-reverse"}, "run.log"},
        {{"--diagnostics", "first.log", "--diagnostics"}, defaultFile},
        // a value of Qt's own option is no option of the tool's.
        {{"-title", "--diagnostics", "run.log"}, ""},
        {{"--diagnostics", "run.log", "account.txt"}, ""},
        {{"--diagnostics="}, ""},
        {{"--", "--diagnostics"}, ""},
    };
    for (const auto& c : diagnosticsCases) {
        const std::string what = c.arguments.join(u' ').toStdString();
        const CommandLineAnswer a = readCommandLine(QStringList{"zttool"} + c.arguments);
        EXPECT_EQ(a.run, !c.file.isEmpty()) << what;
        EXPECT_EQ(a.diagnosticsFile, c.file) << what;
        if (c.file.isEmpty()) {
            EXPECT_EQ(a.exitCode, 2) << what;
            EXPECT_TRUE(a.standardError.contains("\nUsage: zttool [options]\n")) << what;
        }
    }
    // After Qt has taken its own options, the option and its file are no leftovers.
    for (const QStringList& rest : {QStringList{"zttool", "--diagnostics"},
                                    {"zttool", "--diagnostics", "run.log"},
                                    {"zttool", "-diagnostics=run.log"}})
        EXPECT_TRUE(readRemainingArguments(rest).run) << rest.join(u' ').toStdString();
    EXPECT_FALSE(readCommandLine({"zttool", "--diagnostics", "--help"}).run);
    EXPECT_EQ(readCommandLine({"zttool", "--diagnostics", "--help"}).exitCode, 0);
}

TEST(CommandLine, TheDefaultDiagnosticsFileIsInTheUsersStateFolder) {
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/home/someone");
    const struct {
        const char* state; // nullptr: unset
        const char* file;
    } diagnosticsCases[] = {
        {"/var/state/x", "/var/state/x/zttool/diagnostics.log"},
        {nullptr, "/home/someone/.local/state/zttool/diagnostics.log"},
        {"", "/home/someone/.local/state/zttool/diagnostics.log"},
        {"relative/state", "/home/someone/.local/state/zttool/diagnostics.log"},
    };
    for (const auto& c : diagnosticsCases) {
        if (c.state)
            qputenv("XDG_STATE_HOME", c.state);
        else
            qunsetenv("XDG_STATE_HOME");
        EXPECT_EQ(defaultDiagnosticsFile(), QString::fromUtf8(c.file)) << (c.state ? c.state : "(unset)");
    }
    savedState.isNull() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", savedState);
    qputenv("HOME", savedHome);
}

TEST(CommandLine, WhatQtLeftOverIsRefusedTheSameWay) {
    EXPECT_TRUE(readRemainingArguments({"zttool"}).run);
    const CommandLineAnswer answer = readRemainingArguments({"zttool", "-display", ":1"});
    EXPECT_FALSE(answer.run);
    EXPECT_EQ(answer.exitCode, 2);
    EXPECT_EQ(firstLine(answer.standardError), "zttool: Unknown option '-display'.");
}

// The tool as a user starts it from a terminal with no display at all.
struct Started {
    int exitCode = -1;
    bool ended = false;
    QString output, error;
};

// Ends the tool once it has run waitMs, or as soon as until (when given) says so.
Started startTool(const QStringList& arguments, int waitMs = 10000, const QString& stateHome = {},
                  const std::function<bool()>& until = {}) {
    TempAppDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_LOGGING_RULES"})
        env.remove(name);
    env.insert("XDG_DATA_HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("XDG_STATE_HOME", stateHome.isEmpty() ? home.path() : stateHome);
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(ZTTOOL_PATH, arguments);
    Started started;
    if (!tool.waitForStarted())
        return started;
    QElapsedTimer timer;
    timer.start();
    while (!(started.ended = tool.waitForFinished(until ? 50 : waitMs)) && until && !until() &&
           timer.elapsed() < waitMs) {
    }
    if (!started.ended) {
        tool.kill();
        tool.waitForFinished();
    }
    started.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    started.output = QString::fromUtf8(tool.readAllStandardOutput());
    started.error = QString::fromUtf8(tool.readAllStandardError());
    return started;
}

TEST(CommandLine, TheToolAnswersHelpAndVersionWithoutADisplay) {
    for (const QStringList& arguments : {QStringList{"--help"}, {"-h"}, {"--version"}, {"-v"}}) {
        const Started started = startTool(arguments);
        ASSERT_TRUE(started.ended) << arguments.join(' ').toStdString();
        EXPECT_EQ(started.exitCode, 0) << started.error.toStdString();
        EXPECT_TRUE(started.output.startsWith(arguments[0].contains('h') ? "Usage: zttool"
                                                                         : "zttool " ZT_TEST_VERSION))
            << started.output.toStdString();
        EXPECT_EQ(started.error, "");
    }
}

TEST(CommandLine, TheToolRefusesAnUnknownOptionWithExitCodeTwoWithoutADisplay) {
    for (const QStringList& arguments : {QStringList{"--bogus"}, {"account.txt"}}) {
        const Started started = startTool(arguments);
        ASSERT_TRUE(started.ended);
        EXPECT_EQ(started.exitCode, 2);
        EXPECT_EQ(started.output, "");
        EXPECT_TRUE(started.error.contains("\nUsage: zttool [options]\n")) << started.error.toStdString();
    }
}

// Without a display, or with one that cannot be opened: one line, status 1, never Qt's abort.
TEST(CommandLine, WithoutADisplayTheToolSaysSoInOneLineAndEndsWithOne) {
    const Started none = startTool({});
    ASSERT_TRUE(none.ended);
    EXPECT_EQ(none.exitCode, 1) << none.error.toStdString();
    EXPECT_EQ(
        none.error,
        "zttool: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); zttool --help "
        "and zttool --version work without one\n");

    // A display that is named but cannot be reached.
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    TempAppDir home;
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", ":9999");
    env.insert("XDG_DATA_HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path());
    tool.setProcessEnvironment(env);
    tool.start(ZTTOOL_PATH, {});
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << "not an abort";
    EXPECT_EQ(tool.exitCode(), 1);
    const QString said = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_TRUE(
        said.endsWith("zttool: cannot open the display (DISPLAY=:9999); zttool --help and zttool --version "
                      "work without one\n"))
        << said.toStdString();
    EXPECT_FALSE(said.contains("Reinstalling")) << said.toStdString();
}

TEST(CommandLine, ADisplayOrAPlatformChosenCountsAsADisplay) {
    const struct {
        QStringList arguments;
        const char *platform, *display, *wayland;
        bool missing;
    } displayCases[] = {
        {{"zttool"}, "", "", "", true},
        {{"zttool"}, "offscreen", "", "", false},
        {{"zttool"}, "", ":0", "", false},
        {{"zttool"}, "", "", "wayland-0", false},
        {{"zttool", "-platform", "offscreen"}, "", "", "", false},
        {{"zttool", "-platform=offscreen"}, "", "", "", false},
        {{"zttool", "--", "platform"}, "", "", "", true},
    };
    for (const auto& c : displayCases) {
        app::DisplaySettings settings = app::displaySettings(c.arguments);
        settings.qpaPlatform = QString::fromLatin1(c.platform);
        settings.display = QString::fromLatin1(c.display);
        settings.waylandDisplay = QString::fromLatin1(c.wayland);
        EXPECT_EQ(app::missingDisplay(settings).isEmpty(), !c.missing) << c.arguments.join(' ').toStdString();
    }
}

TEST(CommandLine, QtsOwnOptionsStillReachTheToolkit) {
    // taken by Qt: the tool starts and shows its gate on the platform asked for, until it is ended.
    const Started running = startTool({"-platform", "offscreen", "-style", "fusion", "-reverse"}, 1500);
    EXPECT_FALSE(running.ended) << running.error.toStdString();
    // Not taken on this platform (-display belongs to X11): refused once Qt has had its pick.
    const Started refused = startTool({"-platform", "offscreen", "-display", ":1"});
    ASSERT_TRUE(refused.ended);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.error.contains("zttool: Unknown option '-display'.")) << refused.error.toStdString();
}

unsigned modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : ~0u;
}

// The diagnostic log from the command line: a file of the user's alone, with the log's lines in it, made
// before any window; a file that cannot be written ends the tool before it starts.
TEST(CommandLine, DiagnosticsWritesTheLogToAFileOfTheUsersAlone) {
    TempAppDir state;
    const QString named = state.file("named.log");
    const QString defaultFile = state.file("zttool/diagnostics.log");
    for (const auto& [arguments, file] :
         {std::pair{QStringList{"-platform", "offscreen", "--diagnostics"}, defaultFile},
          std::pair{QStringList{"--diagnostics", named, "-platform", "offscreen"}, named}}) {
        const auto logged = [&file = file] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) &&
                   f.readAll().contains("zttool.diagnostics: started: zttool ");
        };
        const Started s = startTool(arguments, 10000, state.path(), logged);
        EXPECT_FALSE(s.ended) << "the tool ended: " << s.error.toStdString();
        ASSERT_TRUE(logged()) << file.toStdString() << " has no start line";
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
        // The log goes to the file, not to standard error.
        EXPECT_FALSE(s.error.contains("zttool.diagnostics")) << s.error.toStdString();
    }
    // The folder made for the defaultFile file is the user's alone too.
    EXPECT_EQ(modeOf(state.file("zttool")), 0700u);

    // a second run appends.
    const Started again =
        startTool({"--diagnostics", named, "-platform", "offscreen"}, 10000, state.path(), [&] {
            QFile f(named);
            return f.open(QIODevice::ReadOnly) && f.readAll().count("started: zttool ") == 2;
        });
    EXPECT_FALSE(again.ended);
    QFile log(named);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("started: zttool "), 2);

    // a file in a folder that cannot be made: exit status 1 and the reason, before any display.
    QFile blocker(state.file("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Started unwritable = startTool({"--diagnostics", state.file("not-a-folder/run.log")});
    ASSERT_TRUE(unwritable.ended);
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.error.startsWith("zttool: cannot write the diagnostic log: "))
        << unwritable.error.toStdString();

    // a wrong command line is refused as before, and no log is made for it.
    const Started refused = startTool({"--diagnostics", state.file("refused.log"), "account.txt"});
    ASSERT_TRUE(refused.ended);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(state.file("refused.log")));
}

} // namespace

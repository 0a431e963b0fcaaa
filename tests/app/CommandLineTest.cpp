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
        // A refusal shows the usage after the error; help shows it alone.
        if (c.exitCode == 2) {
            EXPECT_TRUE(answer.standardError.section(u'\n', 1).startsWith("Usage: zttool [options]\n"))
                << what;
        }
    }
}

TEST(CommandLine, DiagnosticsTakesTheWordAfterItAsItsFileOrWritesToTheDefaultOne) {
    const QString Default = defaultDiagnosticsFile();
    const struct {
        QStringList Arguments;
        QString File; // empty: refused
    } Cases[] = {
        {{"--diagnostics"}, Default},
        {{"-diagnostics"}, Default},
        {{"--diagnostics", "run.log"}, "run.log"},
        {{"--diagnostics=/tmp/a b.log"}, "/tmp/a b.log"},
        {{"--diagnostics", "-platform", "offscreen"}, Default},
        {{"-platform", "offscreen", "--diagnostics", "run.log", "-reverse"}, "run.log"},
        {{"--diagnostics", "first.log", "--diagnostics"}, Default},
        // A value of Qt's own option is no option of the tool's.
        {{"-title", "--diagnostics", "run.log"}, ""},
        {{"--diagnostics", "run.log", "account.txt"}, ""},
        {{"--diagnostics="}, ""},
        {{"--", "--diagnostics"}, ""},
    };
    for (const auto& C : Cases) {
        const std::string What = C.Arguments.join(u' ').toStdString();
        const CommandLineAnswer A = readCommandLine(QStringList{"zttool"} + C.Arguments);
        EXPECT_EQ(A.run, !C.File.isEmpty()) << What;
        EXPECT_EQ(A.diagnosticsFile, C.File) << What;
        if (C.File.isEmpty()) {
            EXPECT_EQ(A.exitCode, 2) << What;
            EXPECT_TRUE(A.standardError.contains("\nUsage: zttool [options]\n")) << What;
        }
    }
    // After Qt has taken its own options, the option and its file are no leftovers.
    for (const QStringList& Rest : {QStringList{"zttool", "--diagnostics"},
                                    {"zttool", "--diagnostics", "run.log"},
                                    {"zttool", "-diagnostics=run.log"}})
        EXPECT_TRUE(readRemainingArguments(Rest).run) << Rest.join(u' ').toStdString();
    EXPECT_FALSE(readCommandLine({"zttool", "--diagnostics", "--help"}).run);
    EXPECT_EQ(readCommandLine({"zttool", "--diagnostics", "--help"}).exitCode, 0);
}

TEST(CommandLine, TheDefaultDiagnosticsFileIsInTheUsersStateFolder) {
    const QByteArray SavedState = qgetenv("XDG_STATE_HOME");
    const QByteArray SavedHome = qgetenv("HOME");
    qputenv("HOME", "/home/someone");
    const struct {
        const char* State; // nullptr: unset
        const char* File;
    } Cases[] = {
        {"/var/state/x", "/var/state/x/zttool/diagnostics.log"},
        {nullptr, "/home/someone/.local/state/zttool/diagnostics.log"},
        {"", "/home/someone/.local/state/zttool/diagnostics.log"},
        {"relative/state", "/home/someone/.local/state/zttool/diagnostics.log"},
    };
    for (const auto& C : Cases) {
        if (C.State)
            qputenv("XDG_STATE_HOME", C.State);
        else
            qunsetenv("XDG_STATE_HOME");
        EXPECT_EQ(defaultDiagnosticsFile(), QString::fromUtf8(C.File)) << (C.State ? C.State : "(unset)");
    }
    SavedState.isNull() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", SavedState);
    qputenv("HOME", SavedHome);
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

// Ends the tool once it has run WaitMs, or as soon as Until (when given) says so.
Started startTool(const QStringList& Arguments, int WaitMs = 10000, const QString& StateHome = {},
                  const std::function<bool()>& Until = {}) {
    TempAppDir Home;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_LOGGING_RULES"})
        Env.remove(Name);
    Env.insert("XDG_DATA_HOME", Home.path());
    Env.insert("XDG_RUNTIME_DIR", Home.path());
    Env.insert("XDG_STATE_HOME", StateHome.isEmpty() ? Home.path() : StateHome);
    QProcess Tool;
    Tool.setProcessEnvironment(Env);
    Tool.start(ZTTOOL_PATH, Arguments);
    Started S;
    if (!Tool.waitForStarted())
        return S;
    QElapsedTimer Timer;
    Timer.start();
    while (!(S.Ended = Tool.waitForFinished(Until ? 50 : WaitMs)) && Until && !Until() &&
           Timer.elapsed() < WaitMs) {
    }
    if (!S.Ended) {
        Tool.kill();
        Tool.waitForFinished();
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

TEST(CommandLine, QtsOwnOptionsStillReachTheToolkit) {
    // Taken by Qt: the tool starts and shows its gate on the platform asked for, until it is ended.
    const Started running = startTool({"-platform", "offscreen", "-style", "fusion", "-reverse"}, 1500);
    EXPECT_FALSE(running.ended) << running.error.toStdString();
    // Not taken on this platform (-display belongs to X11): refused once Qt has had its pick.
    const Started refused = startTool({"-platform", "offscreen", "-display", ":1"});
    ASSERT_TRUE(refused.ended);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.error.contains("zttool: Unknown option '-display'.")) << refused.error.toStdString();
}

unsigned modeOf(const QString& Path) {
    struct stat Info {};
    return ::stat(QFile::encodeName(Path).constData(), &Info) == 0 ? Info.st_mode & 07777 : ~0u;
}

// The diagnostic log from the command line: a file of the user's alone, with the log's lines in it, made
// before any window; a file that cannot be written ends the tool before it starts.
TEST(CommandLine, DiagnosticsWritesTheLogToAFileOfTheUsersAlone) {
    TempAppDir State;
    const QString Named = State.file("named.log");
    const QString Default = State.file("zttool/diagnostics.log");
    for (const auto& [Arguments, File] :
         {std::pair{QStringList{"-platform", "offscreen", "--diagnostics"}, Default},
          std::pair{QStringList{"--diagnostics", Named, "-platform", "offscreen"}, Named}}) {
        const auto Logged = [&File = File] {
            QFile F(File);
            return F.open(QIODevice::ReadOnly) &&
                   F.readAll().contains("zttool.diagnostics: started: zttool ");
        };
        const Started S = startTool(Arguments, 10000, State.path(), Logged);
        EXPECT_FALSE(S.Ended) << "the tool ended: " << S.Error.toStdString();
        ASSERT_TRUE(Logged()) << File.toStdString() << " has no start line";
        EXPECT_EQ(modeOf(File), 0600u) << File.toStdString();
        // The log goes to the file, not to standard error.
        EXPECT_FALSE(S.Error.contains("zttool.diagnostics")) << S.Error.toStdString();
    }
    // The folder made for the default file is the user's alone too.
    EXPECT_EQ(modeOf(State.file("zttool")), 0700u);

    // A second run appends.
    const Started Again =
        startTool({"--diagnostics", Named, "-platform", "offscreen"}, 10000, State.path(), [&] {
            QFile F(Named);
            return F.open(QIODevice::ReadOnly) && F.readAll().count("started: zttool ") == 2;
        });
    EXPECT_FALSE(Again.Ended);
    QFile Log(Named);
    ASSERT_TRUE(Log.open(QIODevice::ReadOnly));
    EXPECT_EQ(Log.readAll().count("started: zttool "), 2);

    // A file in a folder that cannot be made: exit status 1 and the reason, before any display.
    QFile Blocker(State.file("not-a-folder"));
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    const Started Unwritable = startTool({"--diagnostics", State.file("not-a-folder/run.log")});
    ASSERT_TRUE(Unwritable.Ended);
    EXPECT_EQ(Unwritable.ExitCode, 1);
    EXPECT_TRUE(Unwritable.Error.startsWith("zttool: cannot write the diagnostic log: "))
        << Unwritable.Error.toStdString();

    // A wrong command line is refused as before, and no log is made for it.
    const Started Refused = startTool({"--diagnostics", State.file("refused.log"), "account.txt"});
    ASSERT_TRUE(Refused.Ended);
    EXPECT_EQ(Refused.ExitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(State.file("refused.log")));
}

} // namespace

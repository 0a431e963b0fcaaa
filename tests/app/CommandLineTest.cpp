// The command line: help, version and refusals are answered before any window or display exists;
// Qt's own options still reach the application object.
#include "app/CommandLine.h"

#include "tests/support/QStringPrinting.h"
#include "tests/support/TempAppDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace app;

namespace {

struct Case {
    QStringList Arguments;
    bool Run;
    int ExitCode;
    const char* Output; // the start of standard output, or of its second line for a refusal
    const char* Error;  // the first line of standard error
};

const Case Cases[] = {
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
    for (const Case& C : Cases) {
        const CommandLineAnswer A = readCommandLine(QStringList{"zttool"} + C.Arguments);
        const std::string What = C.Arguments.join(u' ').toStdString();
        EXPECT_EQ(A.run, C.Run) << What;
        if (C.Run)
            continue;
        EXPECT_EQ(A.exitCode, C.ExitCode) << What;
        EXPECT_EQ(A.standardOutput.left(QString::fromUtf8(C.Output).size()), QString::fromUtf8(C.Output))
            << What;
        EXPECT_EQ(firstLine(A.standardError), QString::fromUtf8(C.Error)) << What;
        // A refusal shows the usage after the error; help shows it alone.
        if (C.ExitCode == 2) {
            EXPECT_TRUE(A.standardError.section(u'\n', 1).startsWith("Usage: zttool [options]\n")) << What;
        }
    }
}

TEST(CommandLine, WhatQtLeftOverIsRefusedTheSameWay) {
    EXPECT_TRUE(readRemainingArguments({"zttool"}).run);
    const CommandLineAnswer A = readRemainingArguments({"zttool", "-display", ":1"});
    EXPECT_FALSE(A.run);
    EXPECT_EQ(A.exitCode, 2);
    EXPECT_EQ(firstLine(A.standardError), "zttool: Unknown option '-display'.");
}

// The tool as a user starts it from a terminal with no display at all.
struct Started {
    int ExitCode = -1;
    bool Ended = false;
    QString Output, Error;
};

Started startTool(const QStringList& Arguments, int WaitMs = 10000) {
    TempAppDir Home;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        Env.remove(Name);
    Env.insert("XDG_DATA_HOME", Home.path());
    Env.insert("XDG_RUNTIME_DIR", Home.path());
    QProcess Tool;
    Tool.setProcessEnvironment(Env);
    Tool.start(ZTTOOL_PATH, Arguments);
    Started S;
    if (!Tool.waitForStarted())
        return S;
    S.Ended = Tool.waitForFinished(WaitMs);
    if (!S.Ended) {
        Tool.kill();
        Tool.waitForFinished();
    }
    S.ExitCode = Tool.exitStatus() == QProcess::NormalExit ? Tool.exitCode() : -1;
    S.Output = QString::fromUtf8(Tool.readAllStandardOutput());
    S.Error = QString::fromUtf8(Tool.readAllStandardError());
    return S;
}

TEST(CommandLine, TheToolAnswersHelpAndVersionWithoutADisplay) {
    for (const QStringList& Arguments : {QStringList{"--help"}, {"-h"}, {"--version"}, {"-v"}}) {
        const Started S = startTool(Arguments);
        ASSERT_TRUE(S.Ended) << Arguments.join(' ').toStdString();
        EXPECT_EQ(S.ExitCode, 0) << S.Error.toStdString();
        EXPECT_TRUE(
            S.Output.startsWith(Arguments[0].contains('h') ? "Usage: zttool" : "zttool " ZT_TEST_VERSION))
            << S.Output.toStdString();
        EXPECT_EQ(S.Error, "");
    }
}

TEST(CommandLine, TheToolRefusesAnUnknownOptionWithExitCodeTwoWithoutADisplay) {
    for (const QStringList& Arguments : {QStringList{"--bogus"}, {"account.txt"}}) {
        const Started S = startTool(Arguments);
        ASSERT_TRUE(S.Ended);
        EXPECT_EQ(S.ExitCode, 2);
        EXPECT_EQ(S.Output, "");
        EXPECT_TRUE(S.Error.contains("\nUsage: zttool [options]\n")) << S.Error.toStdString();
    }
}

TEST(CommandLine, QtsOwnOptionsStillReachTheToolkit) {
    // Taken by Qt: the tool starts and shows its gate on the platform asked for, until it is ended.
    const Started Running = startTool({"-platform", "offscreen", "-style", "fusion", "-reverse"}, 1500);
    EXPECT_FALSE(Running.Ended) << Running.Error.toStdString();
    // Not taken on this platform (-display belongs to X11): refused once Qt has had its pick.
    const Started Refused = startTool({"-platform", "offscreen", "-display", ":1"});
    ASSERT_TRUE(Refused.Ended);
    EXPECT_EQ(Refused.ExitCode, 2);
    EXPECT_TRUE(Refused.Error.contains("zttool: Unknown option '-display'.")) << Refused.Error.toStdString();
}

} // namespace

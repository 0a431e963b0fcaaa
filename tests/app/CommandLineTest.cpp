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

Started startTool(const QStringList& arguments, int waitMs = 10000) {
    TempAppDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    env.insert("XDG_DATA_HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path());
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(ZTTOOL_PATH, arguments);
    Started started;
    if (!tool.waitForStarted())
        return started;
    started.ended = tool.waitForFinished(waitMs);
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

} // namespace

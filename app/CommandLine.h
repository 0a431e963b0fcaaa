#pragma once

#include <QString>
#include <QStringList>

// The command line of the tool. It answers --help and --version, writes the diagnostic log to a file
// with --diagnostics [FILE], lets Qt's own options (-platform, -display, -style and the like) through
// to the application object, and refuses everything else with its usage and exit code 2.
namespace app {

struct CommandLineAnswer {
    bool run = true; // false: print the texts below and end with exitCode
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
    // The file --diagnostics names (the word after it, or after "--diagnostics="), or the default
    // one; empty without --diagnostics.
    QString diagnosticsFile;
};

// Read before the application object exists, so that help, version and a wrong option need no
// display. arguments: the whole command line, program name first.
CommandLineAnswer readCommandLine(const QStringList& arguments);

// Read after the application object has taken the options it knows. Anything left is something the
// first reading let through as Qt's that Qt did not take here (-display on a platform other than
// X11, -platform=xcb), and is refused the same way.
CommandLineAnswer readRemainingArguments(const QStringList& arguments);

// The command line as QCoreApplication would give it, for use before it exists.
QStringList argumentList(int argc, char** argv);

QString commandLineVersion();

// What a platform of the toolkit is given by: a -platform option, or QT_QPA_PLATFORM, DISPLAY or
// WAYLAND_DISPLAY in the environment (names to values).
struct DisplaySettings {
    bool platformOption = false;
    QString qpaPlatform, display, waylandDisplay;
};
DisplaySettings displaySettings(const QStringList& arguments);

// The one line to print when there is no display to open a window on, or empty when there is one
// (or a platform was chosen, which Qt then opens or reports itself).
QString missingDisplay(const DisplaySettings& settings);

// The line to print when the display named could not be opened after all.
QString unreachableDisplay(const DisplaySettings& settings);

// Where --diagnostics without a file writes: diagnostics.log in the tool's folder of the user's state
// folder, $XDG_STATE_HOME/zttool/ (an absolute path; otherwise ~/.local/state/zttool/).
QString defaultDiagnosticsFile();

} // namespace app

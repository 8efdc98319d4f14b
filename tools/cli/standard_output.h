#pragma once

#include <QByteArray>
#include <QString>

// The end of a command-line program's run: its output on standard output must have reached
// the file, pipe or terminal, or the program says so and fails.
namespace cli {

// The status of a run whose output could not be written (a full disk, say); the value
// sysexits.h gives an input/output error.
inline constexpr int kExitWriteError = 74;

// "PROGRAM: message" as one line on standard error. Whatever in message came from outside is
// terminal-safe already (terminalSafe, terminalFileName).
void printError(const char* program, const QString& message);
// "PROGRAM: FILE: message", the name and the message both made terminal-safe here.
void printFileError(const char* program, const QByteArray& nativeName, const QString& message);

// Flushes and closes standard output. Returns status when everything was written, otherwise
// says so on standard error and returns kExitWriteError.
int finishStandardOutput(const char* program, int status);

}  // namespace cli

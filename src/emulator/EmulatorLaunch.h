#pragma once
#include <QString>
#include <QStringList>

namespace quelmix {

// The emulator's one parameter string: the ROM path, in double quotes when asked for (some
// Windows emulators take the path only that way).
QString EmulatorParameters(const QString& romPath, bool includeQuotes);

// Splits a parameter string into arguments the way a Windows program splits its command line
// (the CommandLineToArgvW rules): blanks and tabs separate arguments outside double quotes;
// 2n backslashes before a quote give n backslashes and the quote groups, 2n+1 give n backslashes
// and a literal quote; other backslashes stay as they are; a quote right after a closing quote
// is a literal quote.
QStringList SplitWindowsCommandLine(const QString& parameters);

// Starts the program on its own with the split parameters, never through a shell, and does not
// wait for it. False when it could not be started.
bool StartEmulator(const QString& program, const QString& parameters);

}  // namespace quelmix

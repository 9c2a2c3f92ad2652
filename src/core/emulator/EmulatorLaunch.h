#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace quelmix {

// The emulator's one parameter string: the ROM path, in double quotes when asked for (some
// Windows emulators take the path only that way).
QString emulatorParameters(const QString& romPath, bool includeQuotes);

// Splits a parameter string into arguments the way a Windows program splits its command line
// (the CommandLineToArgvW rules): blanks and tabs separate arguments outside double quotes;
// 2n backslashes before a quote give n backslashes and the quote groups, 2n+1 give n backslashes
// and a literal quote; other backslashes stay as they are; a quote right after a closing quote
// is a literal quote.
QStringList splitWindowsCommandLine(const QString& parameters);

// The emulator's arguments for one ROM. On Windows a program splits its own command line, so the
// parameter string (the path, quoted on request) is split as it would; elsewhere the path is
// always the one argument, whatever the quotes answer.
QStringList emulatorArguments(const QString& romPath, bool includeQuotes);

// Starts the program on its own with these arguments, never through a shell, and does not wait
// for it. False when it could not be started. An emulator that rejects its argument (a file it
// cannot read, an option it does not know) ends with an error status at once: endedAtOnce then
// runs on this thread, unless context is gone by then.
bool startEmulator(const QString& program, const QStringList& args, QObject* context = nullptr,
                   const std::function<void()>& endedAtOnce = {});

}  // namespace quelmix

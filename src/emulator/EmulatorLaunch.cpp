/*
 * Builds the parameter string for an emulator and starts a program with such a string split into
 * arguments. The splitter is one pass over the text with two flags, so a ROM path with blanks
 * stays one argument when EmulatorParameters has quoted it.
 */
#include "emulator/EmulatorLaunch.h"

#include <QProcess>

namespace quelmix {

QString EmulatorParameters(const QString& romPath, bool includeQuotes) {
  return includeQuotes ? '"' + romPath + '"' : romPath;
}

QStringList SplitWindowsCommandLine(const QString& parameters) {
  QStringList args;
  QString current;
  bool inArgument = false;  // "" makes an (empty) argument of its own
  bool inQuotes = false;
  const qsizetype n = parameters.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = parameters[i];
    if (c == '\\') {
      qsizetype run = 0;
      while (i + run < n && parameters[i + run] == '\\') ++run;
      inArgument = true;
      // Three backslashes and a quote give one backslash and a literal quote; two give one
      // backslash, and i stops on the last of them so that the loop meets the quote next.
      if (i + run < n && parameters[i + run] == '"') {
        current += QString(run / 2, '\\');
        if (run % 2) {
          current += '"';
          i += run;  // the quote is taken as data
        } else {
          i += run - 1;  // the quote is handled next as a delimiter
        }
      } else {
        current += QString(run, '\\');
        i += run - 1;
      }
    } else if (c == '"') {
      inArgument = true;
      if (!inQuotes) {
        inQuotes = true;
      } else if (i + 1 < n && parameters[i + 1] == '"') {
        current += '"';
        ++i;
        // The pair also ends the quoting: "a"" b gives the arguments a" and b.
        inQuotes = false;
      } else {
        inQuotes = false;
      }
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (inArgument) args << current;
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) args << current;
  return args;
}

bool StartEmulator(const QString& program, const QString& parameters) {
  return QProcess::startDetached(program, SplitWindowsCommandLine(parameters));
}

}  // namespace quelmix

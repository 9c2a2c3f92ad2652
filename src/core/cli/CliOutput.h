#pragma once
#include <QJsonObject>
#include <string>

#include "core/cli/CliRegistry.h"

namespace quelmix::cli {

// What a message line is: the program's own message texts are Info or Error; Detail only with --verbose;
// Always even with -q (which programmer answers).
enum class Say { Info, Error, Detail, Always };

// One message line (no newline) on stderr, as -q and -v allow, and always into the --log file.
void message(const CliContext& ctx, const std::string& line, Say kind = Say::Info);

// A run's one JSON object on stdout, compact on one line. A failed run's (ok false) gets "error":
// its first error line, unless it has one of its own.
void printJson(const CliContext& ctx, QJsonObject object);

// A field of a data row (scan's columns, verify's names) on one line whatever it holds: a tab,
// line break, carriage return or backslash in it is written \t, \n, \r or \\.
std::string escapedField(const QString& text);

// False once a write to stdout has failed (said on stderr then); flush: what stdio holds back
// is pushed out first, for a verdict that must follow the data.
bool outWritten(const CliContext& ctx, bool flush = false);

// Asks a yes/no question before something that cannot be undone. --yes answers it; without a
// terminal to ask on, the answer is NoTerminal (the caller refuses with a usage error).
enum class Consent { Yes, No, NoTerminal };
Consent confirm(const CliContext& ctx, const std::string& question);

// Confirm, and when it is not a yes the line and exit status to give instead: -1 when it is.
int confirmOrRefuse(const CliContext& ctx, const std::string& question);

// Before a run writes file anew (a backup, a save, an image, a trace): "Overwrite FILE?" when
// it is there, as confirmOrRefuse asks it; -1 when it may be written.
int confirmOverwrite(const CliContext& ctx, const QString& file);

}  // namespace quelmix::cli

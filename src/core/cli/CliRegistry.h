#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quelmix {
class KnownDumps;
}

namespace quelmix::cli {

// With --json: whether the run has printed its object, and its first error line (the reason a
// failed run's object gives).
struct JsonRun {
  bool printed = false;
  std::string error;
};

// What every command gets: its own words (after the command name) and the global options.
struct CliContext {
  std::vector<std::string> args;                 // the command's arguments, global options removed
  std::string port;                              // --port sim|0x378|/dev/parportN; empty: the stored setting
  std::string trace;                             // --trace FILE
  std::string dataDir;                           // --data-dir DIR
  std::string chip = "16Mb";                     // --chip 4Mb|16Mb|none (simulator only)
  bool chipGiven = false;                        // --chip was given: a stored card of another chip is swapped
  std::string cardDir;                           // --card DIR (simulator's virtual card folder)
  bool noSnapshot = false;                       // --no-snapshot
  std::string gbpack;                            // --gbpack FILE
  bool quiet = false;                            // -q: only failures and errors
  bool verbose = false;                          // -v: also what the program chose (port, files) and timings
  std::string log;                               // --log FILE: every message, with its time
  bool yes = false;                              // -y: no confirmation before erasing or overwriting
  bool json = false;                             // --json: machine-readable results on stdout
  std::string dat;                               // --dat FILE: a list of known good dumps
  std::shared_ptr<const KnownDumps> knownDumps;  // read from --dat before the command runs
  int width = 80;                                // columns for the help text
  bool outTerminal = false;                      // out is a terminal: binary data is refused there
  // Output: messages and progress. Tests capture these.
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
  // Whether all written to out so far went out (after pushing out what is held back, when
  // flush); a failed write has been said on err. Unset: out cannot fail.
  std::function<bool(bool flush)> outOk;
  // Set once a line could not go into the --log file (said once on err): the run fails.
  std::shared_ptr<bool> logFailed = std::make_shared<bool>(false);
  bool terminal = false;  // err is a terminal: progress bars may be drawn
  // Columns of err's terminal now (asked at each bar, so that a resize shows); unset: 80.
  std::function<int()> barWidth;
  // Asks a question on the terminal and returns the answer line; unset without a terminal.
  std::function<std::string(const std::string& prompt)> ask;
  // Stdin, for "-" as a file to read, up to limit bytes and one more (which tells that it holds
  // more); unset when stdin is a terminal.
  std::function<std::string(std::size_t limit)> input;
  // Set with --json; shared by the copies of the context a run makes.
  std::shared_ptr<JsonRun> jsonRun;
  // The simulated programmer's line has been said (it comes once, first).
  bool portSaid = false;
};

// What an option's value is. The help, the parsers' tests and the shell completions
// (quelmix --completion bash|zsh) take it from the option tables, so none can be left out.
enum class ValueKind {
  None,    // a flag
  File,    // a file name
  Dir,     // a folder
  Number,  // words: the numbers offered
  Word,    // words: the only values taken
  Port,    // sim, LPT1, LPT2, a base address or a parallel port device
};

// One of a command's own options.
struct CliOption {
  std::string name;  // "--bank"
  ValueKind value = ValueKind::None;
  std::vector<std::string> words = {};
};

// Exit codes: 0 success, 1 the operation failed, 2 usage error.
struct CliCommand {
  std::string name;      // "flash", "sram save", ...: one or two words
  std::string synopsis;  // "flash FILE"
  std::string help;      // one line
  std::string example;   // "quelmix --port sim flash game.gb"
  std::function<int(CliContext&)> run;
  std::vector<CliOption> options = {};  // every option its parser takes, as the synopsis shows them
};

void registerCommand(CliCommand command);

// A file or folder named on the command line, its bytes kept even where they are not UTF-8.
QString pathArgument(const std::string& word);
// Every command, in the order of the help text. The first call fills the table.
const std::vector<CliCommand>& commands();

// Each command file adds its commands here; Commands() calls them in this order.
// (Explicit calls, because a static library drops files nothing refers to.)
void registerCartCommands();     // CliCart.cpp: check, flash, backup, erase, sram, header
void registerScanCommand();      // CliScan.cpp: scan
void registerBuildCommand();     // CliBuild.cpp: build
void registerDiagnoseCommand();  // CliDiagnose.cpp: diagnose
void registerVerifyCommand();    // CliVerify.cpp: verify

// The whole command line: returns the exit code, or -1 when argv names no command (start the
// window). Global options are taken from anywhere on the line, up to a "--".
int runCli(int argc, char** argv);

}  // namespace quelmix::cli

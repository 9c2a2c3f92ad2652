#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace quelmix::cli {

using Output = std::function<void(const std::string&)>;

// The command line as words (argv without the program's name), printing through out and err;
// terminal says whether out is a terminal (progress bars). Same results as RunCli.
int runCliWords(const std::vector<std::string>& words, const Output& out, const Output& err, bool terminal,
                int width = 80);

// Where a run's output goes and how it may ask: the process's streams, or a test's.
struct CliIo {
  Output out;             // data and reports
  Output err;             // messages, progress, usage errors
  bool terminal = false;  // err is a terminal
  int width = 80;
  bool outTerminal = false;                                   // out is a terminal: no binary data there
  std::function<std::string(const std::string& prompt)> ask;  // unset: no terminal to ask on
  std::function<std::string(std::size_t limit)> input;        // stdin up to limit + 1 bytes; unset when a terminal
  // Columns of err's terminal now, for the progress bar (asked at each bar); unset: 80.
  std::function<int()> barWidth;
  std::function<bool(bool flush)> outOk;  // as CliContext's; unset: out cannot fail
};
int runCliWords(const std::vector<std::string>& words, const CliIo& io);

// Columns of the terminal on the file descriptor fd, 80 when it is none or gives no size.
int terminalWidth(int fd);

// Whether this command line starts the window (no command, or --demo, with a display or Qt's
// -platform or -display), so that main can make the right application object before anything
// else runs.
bool startsWindow(int argc, char** argv);

// A display the window could open on: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.
bool hasDisplay();

// The folder of generated sample ROMs that --demo makes (in the data folder).
QString demoRomFolder();
// True after --demo decided to start the window: the directory pane should open DemoRomFolder().
bool demoRequested();
// The ROM files given instead of a command (absolute paths), once the window is to start: it
// opens on their folder with them selected.
QStringList filesToOpen();

// The help text and the manual page quelmix(1), both made from the command table.
std::string helpText(int width = 80);
std::string manPage();
// The completion script for shell "bash" or "zsh" (empty for another), made from the same tables;
// quelmix --completion SHELL prints it.
std::string completionScript(const std::string& shell);

}  // namespace quelmix::cli

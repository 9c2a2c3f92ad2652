// The real binary with its stderr on a pseudo-terminal of a set size: the progress bar fits
// the terminal's columns, follows a resize, and is gone at the end.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/RomBuilder.h"
#include "support/TerminalRows.h"
#include "support/TestFiles.h"

extern char** environ;

namespace quelmix::test {
namespace {

struct PtyRun {
  bool ended = false;  // within the deadline
  int status = -1;     // the exit status
  std::string shown;   // everything written to the terminal
};

void setColumns(int master, int columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
}

// Runs quelmix with its stderr on a new terminal of the given columns (stdout too, unless
// stdoutFile names a file), reading what it writes until it exits. onFirstBar is called once,
// when the first bar has come.
PtyRun runOnTerminal(const std::vector<std::string>& words, int columns, const std::string& stdoutFile = {},
                     const std::function<void(int master, pid_t child)>& onFirstBar = {}) {
  PtyRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(master, 0);
  if (master < 0) return run;
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(slave, 0);
  setColumns(master, columns);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stdoutFile.empty())
    posix_spawn_file_actions_adddup2(&files, slave, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, slave, STDERR_FILENO);

  // The simulator at full speed, and no window system to start the window on.
  std::vector<std::string> env{"QUELMIX_SIM_TIMING=instant"};
  for (char** each = environ; *each; ++each) {
    const std::string entry = *each;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" && name != "QUELMIX_SIM_TIMING")
      env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& each : env) envp.push_back(each.data());
  envp.push_back(nullptr);
  std::vector<std::string> argWords{QUELMIX_BINARY};
  argWords.insert(argWords.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& each : argWords) argv.push_back(each.data());
  argv.push_back(nullptr);

  pid_t child = -1;
  const int spawned = posix_spawn(&child, QUELMIX_BINARY, &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  close(slave);  // the child holds the terminal now: once it exits, reading the master ends
  EXPECT_EQ(spawned, 0);
  if (spawned != 0) {
    close(master);
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool barSeen = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{master, POLLIN, 0};
    if (poll(&wait, 1, int(left.count())) < 0 && errno != EINTR) break;
    char block[4096];
    const ssize_t n = read(master, block, sizeof block);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // EIO: no one holds the terminal any more
      run.ended = true;
      break;
    }
    run.shown.append(block, std::size_t(n));
    if (!barSeen && !barsIn(run.shown).empty()) {
      barSeen = true;
      if (onFirstBar) onFirstBar(master, child);
    }
  }
  if (!run.ended) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  close(master);
  return run;
}

class ProgressOnTerminal : public testing::Test {
protected:
  void SetUp() override {
    // 2 MB: 128 banks, a bar for each in the flash pass and in the verify pass.
    rom = RomBuilder().title("WIDE").romSizeCode(6).data();
    romFile = writeFile(QDir(dir.path()).filePath("wide.gb"), rom).toStdString();
  }
  std::vector<std::string> words(std::vector<std::string> command) const {
    command.insert(command.begin(), {"--data-dir", dir.path().toStdString(), "--port", "sim", "--yes"});
    return command;
  }
  QTemporaryDir dir;
  QByteArray rom;
  std::string romFile;
};

TEST_F(ProgressOnTerminal, OnFortyColumnsEveryBarFitsAndNoneIsLeft) {
  const std::string copy = QDir(dir.path()).filePath("copy.gb").toStdString();
  struct Case {
    const char* what;
    std::vector<std::string> command;
    std::string stdoutFile;  // empty: stdout on the terminal too
  };
  const Case cases[] = {
      {"a flash", {"flash", romFile}, {}},
      // stdout a file, stderr the terminal: the bar takes stderr's width.
      {"a backup through stdout", {"backup", "-"}, copy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PtyRun run = runOnTerminal(words(c.command), 40, c.stdoutFile);
    ASSERT_TRUE(run.ended) << run.shown;
    EXPECT_EQ(run.status, 0) << run.shown;
    const std::vector<std::string> bars = barsIn(run.shown);
    EXPECT_GE(bars.size(), 128u) << run.shown;
    const std::vector<std::string> wide = barsOfAtLeast(bars, 40);
    EXPECT_TRUE(wide.empty()) << "bars of 40 columns or more: " << countAndFirst(wide);
    // What the terminal shows at the end: no bar in any row, wrapped or not.
    const std::vector<std::string> left = barsLeft(run.shown, 40);
    EXPECT_TRUE(left.empty()) << "rows that still hold a bar: " << countAndFirst(left);
    // The last bar is cleared before the closing lines.
    const std::size_t last = run.shown.rfind(bars.back());
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(run.shown.find("\r\033[K", last), run.shown.find('\r', last)) << run.shown;
  }
  EXPECT_EQ(readFile(QString::fromStdString(copy)), rom);
}

TEST_F(ProgressOnTerminal, AfterAResizeTheBarsAreOfTheNewWidth) {
  const PtyRun run = runOnTerminal(words({"flash", romFile}), 40, {}, [](int master, pid_t child) {
    setColumns(master, 100);
    kill(child, SIGWINCH);
  });
  ASSERT_TRUE(run.ended) << run.shown;
  EXPECT_EQ(run.status, 0) << run.shown;
  const std::vector<std::string> bars = barsIn(run.shown);
  ASSERT_FALSE(bars.empty()) << run.shown;
  EXPECT_LE(bars.front().size(), 39u) << bars.front();
  const std::vector<std::string> wide = barsOfAtLeast(bars, 100);
  EXPECT_TRUE(wide.empty()) << "bars of 100 columns or more: " << countAndFirst(wide);
  // The last bars come after the resize: the whole text of 80 columns and more.
  EXPECT_GT(bars.back().size(), 39u) << bars.back();
  EXPECT_EQ(bars.back().rfind("Verify: [##############################] 128/128  real: ", 0), 0u) << bars.back();
  const std::vector<std::string> left = barsLeft(run.shown, 100);
  EXPECT_TRUE(left.empty()) << "rows that still hold a bar: " << countAndFirst(left);
}

}  // namespace
}  // namespace quelmix::test

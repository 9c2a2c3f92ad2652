// The completion scripts the real binary prints, in a real bash and a real zsh on a terminal:
// keys typed as a user types them (Tab, or the key that inserts every match), and the line read
// back word by word by the shell itself.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "core/cli/Cli.h"
#include "core/cli/CliRegistry.h"
#include "system/cli/RunQuelmix.h"

namespace quelmix::test {
namespace {

using Words = QStringList;

// A shell on a terminal of its own, in a folder of the test's files.
class ShellOnPty {
public:
  ShellOnPty(const QStringList& argv, const QStringList& env, const QString& folder) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slave = ptsname(master_);
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 400;  // wide: no line wraps or scrolls while it is edited
    std::vector<std::string> args, vars;
    for (const QString& a : argv) args.push_back(a.toStdString());
    for (const QString& v : env) vars.push_back(v.toStdString());
    const std::string dir = folder.toStdString();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int tty = open(slave.c_str(), O_RDWR);
      ioctl(tty, TIOCSCTTY, 0);
      ioctl(tty, TIOCSWINSZ, &size);
      for (int fd : {0, 1, 2}) dup2(tty, fd);
      if (chdir(dir.c_str()) != 0) _exit(126);
      std::vector<char*> a, e;
      for (std::string& s : args) a.push_back(s.data());
      for (std::string& s : vars) e.push_back(s.data());
      a.push_back(nullptr);
      e.push_back(nullptr);
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
  }
  ~ShellOnPty() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }

  // Types keys, then reads what the terminal shows until it holds marker; false at the deadline.
  bool type(const QByteArray& keys, const QByteArray& marker) {
    if (::write(master_, keys.constData(), std::size_t(keys.size())) != keys.size()) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen_.contains(marker)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, int(left)) <= 0) continue;
      char block[4096];
      const ssize_t n = ::read(master_, block, sizeof block);
      if (n <= 0) return false;
      seen_.append(block, n);
    }
    return true;
  }
  // What the terminal showed since the last take.
  QByteArray take() { return std::exchange(seen_, {}); }

private:
  int master_ = -1;
  pid_t pid_ = -1;
  QByteArray seen_;
};

struct Shell {
  const char* name;
  QStringList argv;   // empty: the shell is not installed
  QByteArray allKey;  // the key that inserts every match into the line
  QByteArray setup;   // typed first
  QStringList env;
};

// The files every case sees; names with a space, as ROM sets have them.
void makeFiles(const QString& folder) {
  for (const char* name : {"Puzzle.gb", "Puzzle.sav", "Super Mario.gb", "list.dat"}) {
    QFile f(folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir(folder).mkdir("my roms"));
}
const Words kFiles{"Puzzle.gb", "Puzzle.sav", "Super Mario.gb", "list.dat", "my roms"};
const Words kFolders{"my roms"};

// What a typed line becomes: the keys, then the cursor to the line's start and a printf in front,
// so that the shell prints the words of the line, one each, as it would pass them on.
struct Typing {
  QString line;
  bool all;     // the key that inserts every match; otherwise Tab
  Words words;  // the words the line holds then
};

Words sorted(Words w) {
  w.sort();
  return w;
}

std::optional<Words> wordsOfLine(ShellOnPty& shell, const QByteArray& keys, int& turn, std::string* shown) {
  ++turn;
  const QByteArray marker = "END-" + QByteArray::number(turn * 7);
  const QByteArray typed = keys + "\x01printf '@@%s@@\\n' \r" + "echo END-$((" + QByteArray::number(turn) + "*7))\r";
  const bool done = shell.type(typed, marker);
  const QByteArray screen = shell.take();
  *shown = screen.toStdString();
  if (!done) return std::nullopt;
  Words words;
  static const QRegularExpression line("^@@(.*)@@\r?$", QRegularExpression::MultilineOption);
  for (auto m = line.globalMatch(QString::fromUtf8(screen)); m.hasNext();) words << m.next().captured(1);
  return words;
}

// The line in shell with its last key pressed: the words of the line as the shell passes them.
void expectCompleted(const Shell& s, const QString& folder, const std::vector<Typing>& cases) {
  SCOPED_TRACE(s.name);
  ShellOnPty shell(s.argv, s.env, folder);
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.type(s.setup + "echo READY-$((6*7))\r", "READY-42")) << shell.take().toStdString();
  shell.take();
  int turn = 0;
  for (const Typing& t : cases) {
    std::string shown;
    const auto got = wordsOfLine(shell, t.line.toUtf8() + (t.all ? s.allKey : QByteArray("\t")), turn, &shown);
    // A shell that did not get to the end waits for something else; the next lines would only wait too.
    ASSERT_TRUE(got) << "no answer to " << t.line.toStdString() << "\n" << shown;
    EXPECT_EQ(sorted(*got).join(" | ").toStdString(), sorted(t.words).join(" | ").toStdString())
        << t.line.toStdString() << "\n"
        << shown;
  }
}

class Completion : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    folder_ = scratch_.filePath("work");
    ASSERT_TRUE(QDir().mkpath(folder_));
    makeFiles(folder_);
    for (const char* shell : {"bash", "zsh"}) {
      QuelmixCall call;
      call.words = {"--completion", shell};
      const QuelmixRun run = runQuelmix(call);
      ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
      const QString dir = scratch_.filePath(shell);
      ASSERT_TRUE(QDir().mkpath(dir));
      QFile file(dir + (QString(shell) == "bash" ? "/quelmix" : "/_quelmix"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(run.out);
    }
    QFile inputrc(scratch_.filePath("inputrc"));
    ASSERT_TRUE(inputrc.open(QIODevice::WriteOnly));
    inputrc.write("set enable-bracketed-paste off\nset bell-style none\n");
  }

  QStringList baseEnv() const {
    return {"PATH=" + qEnvironmentVariable("PATH"), "HOME=" + scratch_.path(), "TERM=dumb",
            "INPUTRC=" + scratch_.filePath("inputrc"), "LC_ALL=C.UTF-8"};
  }

  // bash without any start-up files and the script sourced, or bash-completion loading it from
  // the place a ~/.local install puts it; zsh with nothing but compinit and the script's folder.
  std::vector<Shell> shells() const {
    std::vector<Shell> all;
    const QString bashProgram = QStandardPaths::findExecutable("bash");
    const QString zshProgram = QStandardPaths::findExecutable("zsh");
    const QStringList bash =
        bashProgram.isEmpty() ? QStringList() : QStringList{bashProgram, "--norc", "--noprofile", "-i"};
    const QStringList zsh = zshProgram.isEmpty() ? QStringList() : QStringList{zshProgram, "-f", "-i"};
    const QString script = scratch_.filePath("bash/quelmix");
    all.push_back({"bash", bash, "\x1b*", "source '" + script.toUtf8() + "'; ", baseEnv() << "PS1=$ "});
    const QString loader = "/usr/share/bash-completion/bash_completion";
    if (QFile::exists(loader)) {
      // The user's data folder holds bash-completion/completions/quelmix, as ~/.local/share does.
      QDir().mkpath(scratch_.filePath("data/bash-completion/completions"));
      QFile::copy(script, scratch_.filePath("data/bash-completion/completions/quelmix"));
      all.push_back({"bash with bash-completion", bash, "\x1b*", "source " + loader.toUtf8() + "; ",
                     baseEnv() << "PS1=$ "
                               << "XDG_DATA_HOME=" + scratch_.filePath("data")});
    }
    all.push_back({"zsh", zsh,
                   "\x18"
                   "a",
                   "PS1='% '; fpath=('" + scratch_.filePath("zsh").toUtf8() +
                       "' $fpath); autoload -U compinit; compinit -u -D; "
                       "zle -C all-matches complete-word _generic; bindkey '^Xa' all-matches; "
                       "zstyle ':completion:all-matches:*' completer _all_matches _complete; "
                       "zstyle ':completion:all-matches:*' insert true; ",
                   baseEnv()});
    return all;
  }

  // The cases in every shell there is; a missing one is named when the test is skipped.
  void runInEveryShell(const std::vector<Typing>& cases) {
    QStringList missing;
    for (const Shell& s : shells()) {
      if (s.argv.isEmpty())
        missing << s.name;
      else
        expectCompleted(s, folder_, cases);
    }
    if (!missing.isEmpty())
      GTEST_SKIP() << missing.join(", ").toStdString() << " not installed (scripts/install-deps.sh installs it)";
  }

  QTemporaryDir scratch_;
  QString folder_;
};

// The first words of the commands, as the help lists them.
Words firstWords() {
  Words firsts;
  for (const cli::CliCommand& c : cli::commands()) {
    const QString first = QString::fromStdString(c.name).section(' ', 0, 0);
    if (!firsts.contains(first)) firsts << first;
  }
  return firsts;
}

// The global options of the help: "  --port VALUE", "  -y, --yes".
struct HelpOption {
  QStringList names;
  QString value;
};
std::vector<HelpOption> helpOptions() {
  std::vector<HelpOption> options;
  const QString help = QString::fromStdString(cli::helpText(200));
  const QString globals = help.section("\nGlobal options:\n", 1).section("\nCommands:\n", 0, 0);
  static const QRegularExpression option(R"(^  (?:(-\w), )?(--[\w-]+)(?: (\S+))?$)",
                                         QRegularExpression::MultilineOption);
  for (auto m = option.globalMatch(globals); m.hasNext();) {
    const auto match = m.next();
    HelpOption o;
    if (!match.captured(1).isEmpty()) o.names << match.captured(1);
    o.names << match.captured(2);
    o.value = match.captured(3);
    options.push_back(o);
  }
  return options;
}

Words portWords() {
  Words ports{"sim", "LPT1", "LPT2", "0x378", "0x278"};
  for (const QString& device : QDir("/dev").entryList({"parport[0-9]*"}, QDir::System)) ports << "/dev/" + device;
  return ports;
}

TEST_F(Completion, LinesCompleteInRealShells) {
  const Words firsts = firstWords();
  const std::vector<Typing> cases = {
      // A name with a space completes to one word.
      {"quelmix flash Sup", false, {"quelmix", "flash", "Super Mario.gb"}},
      {"quelmix --port sim flash 'Sup", false, {"quelmix", "--port", "sim", "flash", "Super Mario.gb"}},
      // After global options and their values: the commands, and the ROM files the window opens.
      {"quelmix --port sim ", true, Words{"quelmix", "--port", "sim"} + firsts + kFiles},
      {"quelmix --port sim ch", false, {"quelmix", "--port", "sim", "check"}},
      {"quelmix --dat list.dat ", true, Words{"quelmix", "--dat", "list.dat"} + firsts + kFiles},
      {"quelmix --dat list.dat ve", false, {"quelmix", "--dat", "list.dat", "verify"}},
      {"quelmix ", true, Words{"quelmix"} + firsts + kFiles},
      // Option values.
      {"quelmix --port ", true, Words{"quelmix", "--port"} + portWords()},
      {"quelmix --dat ", true, Words{"quelmix", "--dat"} + kFiles},
      {"quelmix --data-dir ", true, Words{"quelmix", "--data-dir"} + kFolders},
      {"quelmix --chip ", true, {"quelmix", "--chip", "4Mb", "16Mb", "none"}},
      {"quelmix diagnose --sim-fault ",
       true,
       {"quelmix", "diagnose", "--sim-fault", "no-programmer", "no-chip", "stuck-bit"}},
      {"quelmix diagnose --sim-fault stuck-bit --data-l",
       false,
       {"quelmix", "diagnose", "--sim-fault", "stuck-bit", "--data-lines"}},
      {"quelmix diagnose --data-l", false, {"quelmix", "diagnose", "--data-lines"}},
      // Second words and arguments.
      {"quelmix erase ", true, {"quelmix", "erase", "flash", "sram"}},
      {"quelmix -y sram ", true, {"quelmix", "-y", "sram", "save", "load"}},
      {"quelmix scan ", true, {"quelmix", "scan", "my roms"}},
      {"quelmix sram save Puzzle.sav --b", false, {"quelmix", "sram", "save", "Puzzle.sav", "--bank"}},
      {"quelmix build list.dat Puzzle.gb --fo", false, {"quelmix", "build", "list.dat", "Puzzle.gb", "--force"}},
      {"quelmix check ", true, {"quelmix", "check"}},
      {"quelmix flash Puzzle.gb ", true, {"quelmix", "flash", "Puzzle.gb"}},
  };
  runInEveryShell(cases);
}

// Every option of the tables, with its values: the global ones as the help lists them, and each
// command's own as its parser takes them; a new option is tried here without a new line.
TEST_F(Completion, EveryOptionAndValueOfTheTablesIsOffered) {
  std::vector<Typing> cases;
  Words globals;
  for (const HelpOption& o : helpOptions()) {
    globals << o.names;
    if (o.value.isEmpty()) continue;
    Words offered;
    if (o.value == "FILE")
      offered = kFiles;
    else if (o.value == "DIR")
      offered = kFolders;
    else if (o.names.contains("--port"))
      offered = portWords();
    else
      offered = o.value.split('|');
    for (const QString& name : o.names)
      cases.push_back({"quelmix " + name + " ", true, Words{"quelmix", name} + offered});
  }
  ASSERT_GT(globals.size(), 10);
  for (const cli::CliCommand& c : cli::commands()) {
    const QString command = QString::fromStdString(c.name);
    Words own;
    for (const cli::CliOption& o : c.options) {
      const QString name = QString::fromStdString(o.name);
      own << name;
      Words offered;
      switch (o.value) {
        case cli::ValueKind::None:
          continue;
        case cli::ValueKind::File:
          offered = kFiles;
          break;
        case cli::ValueKind::Dir:
          offered = kFolders;
          break;
        case cli::ValueKind::Port:
          offered = portWords();
          break;
        case cli::ValueKind::Number:
        case cli::ValueKind::Word:
          for (const std::string& w : o.words) offered << QString::fromStdString(w);
          break;
      }
      cases.push_back({"quelmix " + command + " " + name + " ", true, command.split(' ') + Words{name} + offered});
      cases.back().words.prepend("quelmix");
    }
    // "--": every long option, the global ones and the command's own.
    Words longOptions;
    for (const QString& o : globals + own)
      if (o.startsWith("--")) longOptions << o;
    cases.push_back({"quelmix " + command + " --", true, Words{"quelmix"} + command.split(' ') + longOptions});
  }
  runInEveryShell(cases);
}

TEST(CompletionScript, OnlyForBashAndZsh) {
  struct Case {
    QStringList words;
    int exitCode;
    const char* starts;  // of stdout
  };
  const Case cases[] = {
      {{"--completion", "bash"}, 0, "# bash completion for quelmix"},
      {{"--completion", "zsh"}, 0, "#compdef quelmix"},
      {{"--completion", "fish"}, 2, ""},
      {{"--completion"}, 2, ""},
  };
  for (const Case& c : cases) {
    QuelmixCall call;
    call.words = c.words;
    const QuelmixRun run = runQuelmix(call);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.words.join(' ').toStdString();
    EXPECT_TRUE(run.out.startsWith(c.starts)) << run.out.left(80).toStdString();
    if (c.exitCode == 2) {
      EXPECT_TRUE(run.err.contains("--completion bash|zsh")) << run.err.toStdString();
    }
  }
  // Hidden: the help lists the options a user types.
  QTemporaryDir data;
  EXPECT_FALSE(runQuelmix(data.path(), {"--help"}).out.contains("--completion"));
}

}  // namespace
}  // namespace quelmix::test

// What the real binary says, and where: one JSON object for every --json run, the help of every
// command and of every first word, the simulated programmer named first, the no-display text on
// stderr, the window's names for the ports, and why a flash fails on a card without a known chip.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/cart/RomChecks.h"
#include "core/cli/CliRegistry.h"
#include "core/multibuild/MultiGameList.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"
#include "system/cli/RunQuelmix.h"

namespace quelmix::test {
namespace {

constexpr char kNoChip[] = "No known flash chip answered on the card.";

QStringList lines(const QByteArray& text) { return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts); }

class Messages : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(files.isValid());
  }
  QString file(const QString& name) const { return files.filePath(name); }
  std::string fileText(const QString& name) const { return file(name).toStdString(); }
  QString simulatorLine(const QString& card) const {
    return "Using the simulated programmer (virtual card in " + QDir::toNativeSeparators(card) + ").";
  }
  QuelmixRun run(const QStringList& words, const QByteArray& input = {}) const {
    return runQuelmix(data.path(), words, input);
  }
  // A game and a list of known dumps that holds it.
  QString game() const {
    const QString path = RomBuilder().title("LISTED").romSizeCode(1).write(files.path(), "game.gb");
    const RomChecks c = checkRom(readFile(path));
    writeFile(file("good.dat"),
              ("<?xml version=\"1.0\"?>\n<datafile>\n <game name=\"Listed\">\n  <rom name=\"game.gb\" "
               "size=\"" +
               QString::number(c.size) + "\" crc=\"" + crc32Text(c.crc32) + "\" sha1=\"" + c.sha1 +
               "\"/>\n </game>\n</datafile>\n")
                  .toUtf8());
    return path;
  }

  QTemporaryDir data;
  QTemporaryDir files;
};

// stdout holds exactly one line, a JSON object; it is returned.
QJsonObject onlyObject(const QuelmixRun& r, const std::string& what) {
  const QList<QByteArray> outLines = r.out.split('\n');
  EXPECT_EQ(outLines.size(), 2) << what << "\nstdout: " << r.out.toStdString();  // one line, then its end
  EXPECT_TRUE(r.out.endsWith('\n')) << what;
  QJsonParseError parsed{};
  const QJsonDocument doc = QJsonDocument::fromJson(outLines.value(0), &parsed);
  EXPECT_EQ(parsed.error, QJsonParseError::NoError) << what << "\nstdout: " << r.out.toStdString();
  EXPECT_TRUE(doc.isObject()) << what;
  return doc.object();
}

TEST_F(Messages, EveryFailedJsonRunPrintsOneObjectWithTheReasonOfItsErrorLine) {
  const QString good = game();
  writeFile(file("short.gb"), QByteArray(100, '\0'));
  writeFile(file("game.sav"), QByteArray(32768, '\x42'));  // no Game Boy logo
  writeFile(file("old.gb"), "an earlier backup");
  writeFile(file("broken.dat"), "<datafile><game name=\"x\"><rom name=");
  ASSERT_TRUE(QDir(files.path()).mkpath("roms"));
  RomBuilder().title("UNLISTED").romSizeCode(1).write(file("roms"), "other.gb");
  RomBuilder().title("UNLISTED 2").romSizeCode(1).write(file("roms"), "third.gb");
  struct Case {
    QStringList words;
    const char* command;
    int status;
    std::string error;
  };
  const Case cases[] = {
      // usage errors once the command is known, before it runs or from it
      {{"--port", "bogus", "check"},
       "check",
       2,
       "invalid port bogus (sim, LPT1, LPT2, a base address such as 0x378, or /dev/parportN)"},
      {{"check", "--chip", "8Mb"}, "check", 2, "invalid chip 8Mb (4Mb, 16Mb or none)"},
      {{"--version", "header", good}, "header", 2, "--version takes no command"},
      {{"header"}, "header", 2, "one FILE expected"},
      {{"flash", good, "extra.gb"}, "flash", 2, "one FILE expected"},
      {{"scan"}, "scan", 2, "usage: quelmix scan DIR"},
      {{"verify", file("roms")}, "verify", 2, "verify needs a list of known dumps: --dat FILE"},
      {{"--port", "sim", "backup", "-"}, "backup", 2, "--json and - both want standard output; name a file"},
      {{"--log", file("no/such/folder/run.log"), "header", good},
       "header",
       2,
       "cannot write the log " + fileText("no/such/folder/run.log") + ": No such file or directory"},
      // a list of known dumps that cannot be read
      {{"--dat", file("none.dat"), "header", good},
       "header",
       2,
       "Cannot open the list of known dumps " + fileText("none.dat") + ": No such file or directory"},
      // a refused question
      {{"--port", "sim", "backup", file("old.gb")},
       "backup",
       2,
       "Overwrite " + fileText("old.gb") + "? Give --yes to do it without a terminal to ask on."},
      {{"--port", "sim", "erase", "flash"},
       "erase flash",
       2,
       "Erase the whole flash? Give --yes to do it without a terminal to ask on."},
      // files that are not there or cannot be what they should be
      {{"header", file("missing.gb")},
       "header",
       1,
       "Could not open file " + fileText("missing.gb") + ": No such file or directory"},
      {{"header", file("short.gb")}, "header", 1, "No cartridge header in " + fileText("short.gb") + " (100 bytes)"},
      {{"--port", "sim", "flash", file("missing.gb")},
       "flash",
       1,
       "Cannot open file " + fileText("missing.gb") + ": No such file or directory"},
      {{"--port", "sim", "flash", file("game.sav")},
       "flash",
       1,
       "No Game Boy logo in " + fileText("game.sav") +
           " (at 0x104): a Game Boy would not start it. Nothing was written."},
      {{"scan", file("nowhere")}, "scan", 1, "Directory " + fileText("nowhere") + " not found."},
      {{"--dat", file("good.dat"), "verify", file("roms")},
       "verify",
       1,
       "2 games: 0 match, 2 not in the list; 1 of the list's 1 games are missing."},
      // the card
      {{"--port", "sim", "--card", file("nochip"), "--chip", "none", "flash", good}, "flash", 1, kNoChip},
      {{"--port", "sim", "--card", file("nochip"), "--chip", "none", "-y", "erase", "flash"},
       "erase flash",
       1,
       kNoChip},
  };
  for (const Case& c : cases) {
    const std::string what = (QStringList{"--json"} + c.words).join(' ').toStdString();
    const QuelmixRun r = run(QStringList{"--json"} + c.words);
    EXPECT_FALSE(r.crashed) << what;
    EXPECT_EQ(r.exitCode, c.status) << what << "\n" << r.err.toStdString();
    const QJsonObject o = onlyObject(r, what);
    EXPECT_EQ(o.value("command").toString().toStdString(), c.command) << what;
    EXPECT_EQ(o.value("ok"), QJsonValue(false)) << what;
    const QString error = o.value("error").toString();
    EXPECT_EQ(error.toStdString(), c.error) << what;
    // The same text as the line on stderr, with or without the program's name before it.
    const QStringList errLines = lines(r.err);
    EXPECT_TRUE(errLines.contains(error) || errLines.contains("quelmix: " + error))
        << what << "\nstderr: " << r.err.toStdString();
  }
}

// Runs that succeed print one object with ok true and no error; the keys they had stay.
TEST_F(Messages, EveryJsonRunThatSucceedsSaysOkAndKeepsItsKeys) {
  const QString good = game();
  ASSERT_TRUE(QDir(files.path()).mkpath("roms"));
  ASSERT_TRUE(QFile::copy(good, file("roms/game.gb")));
  const QString broken = RomBuilder().title("BROKEN").romSizeCode(1).poke(0x134, 'X').write(files.path(), "bad.gb");
  struct Case {
    QStringList words;
    const char* command;
    bool ok;
    const char* keptKey;  // a key the object had before ok was there; nullptr: none
  };
  const Case cases[] = {
      {{"--port", "sim", "check"}, "check", true, "programmer"},
      {{"--port", "sim", "flash", good}, "flash", true, "sha1"},
      {{"--port", "sim", "backup", file("copy.gb")}, "backup", true, "sha1"},
      {{"header", good}, "header", true, "header_ok"},
      {{"scan", file("roms")}, "scan", true, "games"},
      {{"--dat", file("good.dat"), "verify", file("roms")}, "verify", true, "matched"},
      {{"--port", "sim", "-y", "erase", "sram"}, "erase sram", true, nullptr},
      {{"--port", "sim", "sram", "save", file("all.sav")}, "sram save", true, nullptr},
      {{"--port", "sim", "sram", "load", file("all.sav")}, "sram load", true, nullptr},
      // A header that is not valid fails with the verdict as its reason.
      {{"header", broken}, "header", false, "verdict"},
  };
  for (const Case& c : cases) {
    const std::string what = (QStringList{"--json"} + c.words).join(' ').toStdString();
    const QuelmixRun r = run(QStringList{"--json"} + c.words);
    EXPECT_EQ(r.exitCode, c.ok ? 0 : 1) << what << "\n" << r.err.toStdString();
    const QJsonObject o = onlyObject(r, what);
    EXPECT_EQ(o.value("command").toString().toStdString(), c.command) << what;
    EXPECT_EQ(o.value("ok"), QJsonValue(c.ok)) << what;
    if (c.keptKey) {
      EXPECT_TRUE(o.contains(c.keptKey)) << what << ": " << c.keptKey;
    }
    if (c.ok) {
      EXPECT_FALSE(o.contains("error")) << what;
    } else {
      EXPECT_EQ(o.value("error"), o.value("verdict")) << what;
    }
  }
}

// A card whose flash chip does not answer: the reason comes as a line of its own before the
// closing line, with -q too, and check says the same of the chip.
TEST_F(Messages, NoKnownFlashChipIsSaidBeforeTheFailureLine) {
  const QString good = game();
  const QString card = file("nochip");
  const QStringList onCard{"--port", "sim", "--card", card, "--chip", "none"};
  const QString sim = simulatorLine(card);
  struct Case {
    QStringList words;
    QStringList err;
  };
  const Case cases[] = {
      {{"flash", good}, {sim, "Flash Cart...", kNoChip, "Failed to flash rom."}},
      {{"-q", "flash", good}, {sim, kNoChip, "Failed to flash rom."}},
      {{"-y", "erase", "flash"}, {sim, "Erasing Flash Rom...", kNoChip, "Failed to erase Flash Rom."}},
  };
  for (const Case& c : cases) {
    const QuelmixRun r = run(onCard + c.words);
    EXPECT_EQ(r.exitCode, 1) << c.words.join(' ').toStdString();
    EXPECT_EQ(lines(r.err), c.err) << c.words.join(' ').toStdString() << "\n" << r.err.toStdString();
  }
  const QuelmixRun check = run(onCard + QStringList{"check"});
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.out, "Flash Ram: (Not Found)\n");
}

// The words of a command's name, and of the first word of the two-word ones.
std::vector<QStringList> commandNames() {
  std::vector<QStringList> names;
  for (const cli::CliCommand& c : cli::commands()) names.push_back(QString::fromStdString(c.name).split(' '));
  return names;
}

TEST_F(Messages, EveryCommandAndEveryFirstWordHasItsHelp) {
  std::map<QString, QStringList> byFirstWord;  // the synopses a first word leads to
  for (const cli::CliCommand& c : cli::commands()) {
    const QStringList words = QString::fromStdString(c.name).split(' ');
    const QString usage = "Usage: quelmix " + QString::fromStdString(c.synopsis) + "\n";
    if (words.size() > 1) byFirstWord[words[0]] << usage;
    for (const QStringList& asked : {words + QStringList{"--help"}, QStringList{"--help"} + words}) {
      const QuelmixRun r = run(asked);
      const std::string what = asked.join(' ').toStdString();
      EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.err.toStdString();
      EXPECT_TRUE(r.out.startsWith(usage.toUtf8())) << what << "\n" << r.out.toStdString();
      EXPECT_EQ(r.err, "") << what;
    }
  }
  ASSERT_FALSE(byFirstWord.empty());
  for (const auto& [first, usages] : byFirstWord) {
    for (const QStringList& asked : {QStringList{first, "--help"}, QStringList{"-h", first}}) {
      const QuelmixRun r = run(asked);
      const std::string what = asked.join(' ').toStdString();
      EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.err.toStdString();
      EXPECT_TRUE(r.out.startsWith(usages[0].toUtf8())) << what << "\n" << r.out.toStdString();
      for (const QString& usage : usages)
        EXPECT_TRUE(r.out.contains(usage.toUtf8())) << what << ": " << usage.toStdString();
      EXPECT_EQ(r.err, "") << what;
    }
  }
  EXPECT_GT(commandNames().size(), byFirstWord.size());
}

// A program on a terminal of its own (a pseudo-terminal): what it wrote up to the prompt, the
// answer typed then, and what it wrote after.
struct TerminalRun {
  int status = -1;
  QByteArray beforeAnswer;
  QByteArray all;
};

TerminalRun onTerminal(const QStringList& words, const QByteArray& prompt, const QByteArray& answer) {
  TerminalRun result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const std::string slave = ptsname(master);
  // Everything the child needs is made before the fork: after it, only calls that are safe there.
  std::vector<std::string> argText{QUELMIX_BINARY};
  for (const QString& w : words) argText.push_back(w.toStdString());
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText{"QUELMIX_SIM_TIMING=instant", "TERM=dumb"};
  for (const char* name : {"PATH", "HOME", "TMPDIR"})
    if (const char* v = std::getenv(name)) envText.push_back(std::string(name) + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int tty = open(slave.c_str(), O_RDWR);
    if (tty < 0) _exit(126);
    ioctl(tty, TIOCSCTTY, 0);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    close(master);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool answered = false;
  for (;;) {
    if (!answered && result.all.contains(prompt)) {
      result.beforeAnswer = result.all;
      if (write(master, answer.constData(), size_t(answer.size())) != answer.size()) break;
      answered = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no end of " << words.join(' ').toStdString() << ": " << result.all.toStdString();
      kill(child, SIGKILL);
      break;
    }
    pollfd wait{master, POLLIN, 0};
    if (poll(&wait, 1, 1000) <= 0) continue;
    char block[4096];
    const ssize_t n = read(master, block, sizeof block);
    if (n <= 0) break;  // EIO once the program has closed its terminal
    result.all.append(block, qsizetype(n));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The simulated programmer is named before anything else, with -q too, and before every question.
TEST_F(Messages, TheSimulatorLineComesFirstAndBeforeTheQuestion) {
  const QString good = game();
  const QString card = data.filePath("card");
  ASSERT_EQ(run({"--port", "sim", "flash", good}).exitCode, 0);
  writeFile(file("old.gb"), "an earlier backup");
  writeFile(file("old.sav"), "an earlier save");
  const QByteArray sim = simulatorLine(card).toUtf8() + "\r\n";
  struct Case {
    QStringList words;
    QByteArray question;
  };
  const Case cases[] = {
      {{"erase", "flash"}, "Erase the whole flash? [y/N] "},
      {{"erase", "sram", "--bank", "1"}, "Erase SRAM bank 1? [y/N] "},
      {{"backup", file("old.gb")}, "Overwrite " + file("old.gb").toUtf8() + "? [y/N] "},
      {{"sram", "save", file("old.sav")}, "Overwrite " + file("old.sav").toUtf8() + "? [y/N] "},
  };
  for (const Case& c : cases) {
    for (const QStringList& quiet : {QStringList{}, QStringList{"-q"}}) {
      const QStringList words = QStringList{"--data-dir", data.path(), "--port", "sim"} + quiet + c.words;
      const std::string what = words.join(' ').toStdString();
      const TerminalRun r = onTerminal(words, c.question, "n\n");
      EXPECT_EQ(r.status, 1) << what << "\n" << r.all.toStdString();
      EXPECT_EQ(r.beforeAnswer.toStdString(), (sim + c.question).toStdString()) << what;
    }
  }
  EXPECT_EQ(readFile(file("old.gb")), "an earlier backup");
  EXPECT_EQ(readFile(file("old.sav")), "an earlier save");
  EXPECT_EQ(run({"--port", "sim", "backup", "-"}).out, readFile(good));  // the flash was not erased

  // Without a question, -q still names the programmer, and only that.
  const QuelmixRun quiet = run({"--port", "sim", "-q", "check"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(lines(quiet.err), QStringList{simulatorLine(card)});
}

// The window was wanted and cannot open: that is said on stderr, with the help after it; the
// help asked for stays on stdout.
TEST_F(Messages, NoDisplayIsSaidOnStderr) {
  const QString good = game();
  for (const QStringList& words : {QStringList{}, QStringList{good}, QStringList{"-style", "fusion"}}) {
    const QuelmixRun r = run(words);
    EXPECT_EQ(r.exitCode, 2) << words.join(' ').toStdString();
    EXPECT_EQ(r.out, "") << words.join(' ').toStdString();
    EXPECT_TRUE(r.err.startsWith("No display found; showing the command line instead.\n\nQuelmix "))
        << r.err.left(200).toStdString();
    EXPECT_TRUE(r.err.contains("\nGlobal options:\n")) << words.join(' ').toStdString();
  }
  const QuelmixRun help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith("Quelmix ")) << help.out.left(200).toStdString();
  EXPECT_EQ(help.err, "");
}

// LPT1 and LPT2, in any case, are the window's ports at 0x378 and 0x278: the programmer is found
// on the parallel-port stand-in at that base (through ppdev, as the kernel lists it), and not at
// the other.
TEST_F(Messages, TheWindowsPortNamesAreTakenByTheCommandLine) {
  struct Case {
    const char* word;
    const char* base;     // where the stand-in's programmer is
    const char* decimal;  // the same, as /proc/sys/dev/parport gives it
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"LPT1", "0x378", "888", 0, "GBExchanger Found."},
      {"lpt1", "0x378", "888", 0, "GBExchanger Found."},
      {"LPT2", "0x278", "632", 0, "GBExchanger Found."},
      {"Lpt2", "0x278", "632", 0, "GBExchanger Found."},
      {"LPT1", "0x278", "632", 1, "Cannot open the parallel port at 0x378."},
  };
  for (const Case& c : cases) {
    QTemporaryDir bench;
    ASSERT_TRUE(QDir(bench.path()).mkpath("proc/parport0"));
    writeFile(bench.filePath("proc/parport0/base-addr"), QByteArray(c.decimal) + "\t1912\n");
    writeFile(bench.filePath("proc/parport0/modes"), "PCSPP,TRISTATE,COMPAT,EPP,ECP\n");
    writeFile(bench.filePath("ioports"), QByteArray("0000-0cf7 : PCI Bus 0000:00\n"));
    writeFile(bench.filePath("lockdown"), "[none] integrity confidentiality\n");
    QuelmixCall call;
    call.words = QStringList{"--data-dir", bench.filePath("data"), "--port", c.word, "check"};
    call.env.insert("LD_PRELOAD", QUELMIX_FAKEPARPORT);
    call.env.insert("ASAN_OPTIONS", "verify_asan_link_order=0");
    call.env.insert("QUELMIX_FAKEPP_DEVICE", "/dev/parport0");
    call.env.insert("QUELMIX_FAKEPP_BASE", c.base);
    call.env.insert("QUELMIX_FAKEPP_CARD", bench.filePath("card"));
    call.env.insert("QUELMIX_PARPORT_PROC", bench.filePath("proc"));
    call.env.insert("QUELMIX_IOPORTS_FILE", bench.filePath("ioports"));
    call.env.insert("QUELMIX_LOCKDOWN_FILE", bench.filePath("lockdown"));
    const QuelmixRun r = runQuelmix(call);
    const std::string what = std::string(c.word) + " with the programmer at " + c.base;
    EXPECT_EQ(r.exitCode, c.status) << what << "\n" << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.err)) << what << "\n" << r.err.toStdString();
  }
  // The help names them, and so does the refusal of a port it does not know.
  EXPECT_TRUE(run({"--help"}).out.contains("  --port sim|LPT1|LPT2|0x378|/dev/parportN\n"));
  const QuelmixRun bad = run({"--port", "LPT3", "check"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err,
            "quelmix: invalid port LPT3 (sim, LPT1, LPT2, a base address such as 0x378, or /dev/parportN)\n"
            "Try 'quelmix --help'.\n");
}

// Without a menu program the command line says what the window says, and how to give it here.
TEST_F(Messages, TheMissingMenuProgramIsGivenWithItsOption) {
  const QString good = game();
  const QString list = file("party.gls");
  writeGameList(list, {MultiEntry{"LISTED", 0, {"64", good}}});
  const QuelmixRun r = run({"build", list, file("party.gb")});
  EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
  EXPECT_EQ(lines(r.err), (QStringList{"GBPack location not set. Please set it in the options menu.",
                                       "Give the menu program with --gbpack FILE."}));
  EXPECT_FALSE(QFileInfo::exists(file("party.gb")));
}

}  // namespace
}  // namespace quelmix::test

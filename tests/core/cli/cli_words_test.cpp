// How the command line reads its words: global options anywhere, "--", partial and mistyped
// commands, and the usage errors that must not pass for a command.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "core/common/SharedOptions.h"
#include "core/cli/Cli.h"
#include "support/RomBuilder.h"

namespace quelmix {
namespace {

// Runs command lines inside the test process through cli::runCliWords and compares the exit
// status, standard output and error text it leaves in an Outcome. CliWords makes one temporary
// directory both the current directory and the data directory, so bare file names in the cases are
// read and written there. Usage errors are expected to end with status 2. HelpIsWrappedToTheWidth
// also starts the built program itself.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

class CliWords : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The current directory belongs to the whole process, so it is kept here for TearDown, which
    // must leave dir before the fixture's destruction removes it.
    old = QDir::currentPath();
    QDir::setCurrent(dir.path());
  }
  void TearDown() override {
    QDir::setCurrent(old);
    // The parsed options outlive a run, so they are set back to their defaults for the next test.
    // This happens once per test, not between the cases of a loop.
    options() = SharedOptions{};
  }
  Outcome Run(std::vector<std::string> words, int width = 80) {
    // words is a copy, so the caller's list stays as written for its failure messages. The pair
    // goes in front, so a case that gives its own --data-dir, such as the empty one below, has it
    // read after this valid one.
    words.insert(words.begin(), {"--data-dir", dir.path().toStdString()});
    Outcome o;
    // Both callbacks append, so text that arrives in several pieces is compared as one string.
    o.status = cli::runCliWords(
        words, [&](const std::string& t) { o.out += t; }, [&](const std::string& t) { o.err += t; }, false, width);
    return o;
  }
  QTemporaryDir dir;
  QString old;
};

TEST_F(CliWords, GlobalOptionsStandAnywhereUpToTheEndOfOptions) {
  test::RomBuilder().romSizeCode(1).write(dir.path(), "-odd.gb");
  test::RomBuilder().romSizeCode(1).write(dir.path(), "game.gb");
  struct Case {
    std::vector<std::string> words;
    int status;
    const char* fileWritten;  // nullptr: none
  };
  // In the case that ends in "--port", the first --port takes sim, while the one after "--" is the
  // FILE of sram save, so a file named "--port" must exist afterwards. The cases share one
  // directory and run in this order.
  const Case cases[] = {
      {{"flash", "game.gb", "--port", "sim"}, 0, nullptr},
      {{"flash", "--port=sim", "game.gb", "-y"}, 0, nullptr},
      {{"--port", "sim", "backup", "copy.gb", "--chip-size", "-q"}, 0, "copy.gb"},
      // After "--" a word that looks like an option is a file name.
      {{"--port", "sim", "flash", "--", "-odd.gb"}, 0, nullptr},
      {{"--port", "sim", "sram", "save", "--", "-x.sav"}, 0, "-x.sav"},
      {{"--port", "sim", "--", "sram", "save", "--port"}, 0, "--port"},
      {{"--port", "sim", "flash", "-odd.gb"}, 2, nullptr},              // without "--" it is an unknown option
      {{"--port", "sim", "sram save", "quoted.sav"}, 0, "quoted.sav"},  // a two-word command as one argument
      {{"--port", "sim", "-y", "erase sram"}, 0, nullptr},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.words);
    std::string line;
    for (const auto& w : c.words) line += w + " ";
    EXPECT_EQ(o.status, c.status) << line << "\n" << o.out << o.err;
    if (c.fileWritten) {
      EXPECT_TRUE(QFileInfo::exists(dir.filePath(c.fileWritten))) << line;
    }
  }
}

TEST_F(CliWords, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> words;
    const char* err;
  };
  // The texts are compared whole, line breaks included. The port " 0x378" keeps its leading blank,
  // so the message shows two blanks after "port".
  const Case cases[] = {
      {{"erase"}, "quelmix: erase needs one more word:\n  quelmix erase flash\n  quelmix erase sram [--bank N]\n"},
      {{"sram", "-q"},
       "quelmix: sram needs one more word:\n  quelmix sram save FILE [--bank N | --game-size]\n  quelmix sram load "
       "FILE [--bank N | "
       "--game-size]\n"},
      {{"flsh", "game.gb"}, "quelmix: unknown command flsh\nDid you mean 'flash'?\n"},
      {{"erase", "flsh"}, "quelmix: unknown command erase flsh\nDid you mean 'erase flash'?\n"},
      {{"bogus"}, "quelmix: unknown command bogus\nTry 'quelmix --help'.\n"},
      {{"--version", "check"}, "quelmix: --version takes no command\nTry 'quelmix --help'.\n"},
      {{"check", "--man"}, "quelmix: --man takes no command\nTry 'quelmix --help'.\n"},
      {{"--port", " 0x378", "check"},
       "quelmix: invalid port  0x378 (sim, LPT1, LPT2, a base address such as 0x378, or /dev/parportN)\nTry 'quelmix "
       "--help'.\n"},
      {{"--port", "+888", "check"},
       "quelmix: invalid port +888 (sim, LPT1, LPT2, a base address such as 0x378, or /dev/parportN)\nTry 'quelmix "
       "--help'.\n"},
      {{"--data-dir", "", "check"}, "quelmix: --data-dir needs a value\nTry 'quelmix --help'.\n"},
      {{"check", "--trace="}, "quelmix: --trace needs a value\nTry 'quelmix --help'.\n"},
      {{"check", "--card"}, "quelmix: --card needs a value\nTry 'quelmix --help'.\n"},
      {{"--quiet=yes", "check"}, "quelmix: --quiet takes no value\nTry 'quelmix --help'.\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.words);
    EXPECT_EQ(o.status, 2) << c.err;
    EXPECT_EQ(o.err, c.err);
    // The complaint belongs on the error stream alone; a script reading standard output must get
    // nothing.
    EXPECT_EQ(o.out, "") << c.err;
  }
}

TEST_F(CliWords, HelpOfOneCommand) {
  const Outcome o = Run({"sram", "load", "--help"});
  EXPECT_EQ(o.status, 0);
  // rfind with position 0 can match only at the very start, so the result 0 means that the text
  // begins with this usage line.
  EXPECT_EQ(o.out.rfind("Usage: quelmix sram load FILE [--bank N | --game-size]\n", 0), 0u) << o.out;
  EXPECT_NE(o.out.find("  Example: quelmix"), std::string::npos) << o.out;
}

// Counts bytes, and only lines closed by a line break: "ab\nabcd\nx" gives "abcd", and the
// trailing "x" is not looked at. Text without a line break gives an empty string.
std::string longestLine(const std::string& text) {
  std::string longest;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    if (end - start > longest.size()) longest = text.substr(start, end - start);
  return longest;
}

TEST_F(CliWords, HelpIsWrappedToTheWidth) {
  for (int width : {80, 60, 132}) {
    const Outcome o = Run({"--help"}, width);
    EXPECT_LE(longestLine(o.out).size(), std::size_t(width)) << longestLine(o.out);
    // This heading is 42 characters long, so it fits even the narrowest width tried and must stay
    // in one piece, with its description starting on a later line.
    EXPECT_NE(o.out.find("  --port sim|LPT1|LPT2|0x378|/dev/parportN\n"), std::string::npos);
  }
  // The real binary, whose stdout is a pipe here: 80 columns.
  QProcess p;
  p.start(QUELMIX_BINARY, {"--help"});
  // Stops the test here if the program hangs or does not start, since the output and exit code
  // below would mean nothing.
  ASSERT_TRUE(p.waitForFinished(60000));
  const std::string out = p.readAllStandardOutput().toStdString();
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_LE(longestLine(out).size(), 80u) << longestLine(out);
  // Empty output would pass the width check too, so a minimum size shows that the help was really
  // printed.
  EXPECT_GT(out.size(), 1000u);
}

TEST_F(CliWords, ManualPageHasItsSections) {
  const std::string man = Run({"--man"}).out;
  for (const char* section : {".SH FILES\n", ".SH ENVIRONMENT\n", ".SH EXAMPLES\n", ".SH SEE ALSO\n", "XDG_CONFIG_HOME",
                              "XDG_DATA_HOME", "gbcache.ini", "snapshots/", "card/"})
    EXPECT_NE(man.find(section), std::string::npos) << section;
}

}  // namespace
}  // namespace quelmix

// The shell completions (quelmix --completion): asked as bash asks them, and checked against the
// help's own lists so that a new option or command cannot be left out of them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/cli/Cli.h"

namespace quelmix {
namespace {

// Tests the completion scripts in two ways. bashOffers sources the bash script in a real bash and
// returns what it puts in COMPREPLY, which is compared with fixed lists. The second test takes
// option and command names out of cli::helpText and looks for them in the text of both scripts;
// the zsh script is only searched, not run.
QString scriptText(const char* shell) { return QString::fromStdString(cli::completionScript(shell)); }

// What bash offers for the words of a command line, the last one being completed.
QStringList bashOffers(const QStringList& words) {
  // The directory must live until bash has finished, because bash reads the script from it.
  QTemporaryDir dir;
  QFile file(dir.filePath("quelmix"));
  // A failure comes back as a one-entry list, so it shows up in the caller's mismatch message.
  if (!file.open(QIODevice::WriteOnly) || file.write(scriptText("bash").toUtf8()) < 0) return {"cannot write"};
  file.close();
  QString script = "source \"$1\"; COMP_WORDS=(quelmix";
  // The quotes keep an empty last word as a word of its own. A word that itself holds a single
  // quote would end the quoting early.
  for (const QString& w : words) script += " '" + w + "'";
  // Word 0 is quelmix, so the last word's index equals words.size(): {"erase", ""} gives
  // COMP_CWORD=2.
  script += QString("); COMP_CWORD=%1; _quelmix; printf '%s\\n' \"${COMPREPLY[@]}\"").arg(words.size());
  QProcess bash;
  // After -c and the script, "bash" becomes $0 and the file name $1, which the script sources.
  bash.start("bash", {"-c", script, "bash", file.fileName()});
  if (!bash.waitForFinished(30000)) return {"bash did not finish"};
  // With no offers, printf still prints one blank line; skipping empty parts turns that into an
  // empty list.
  return QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(Completion, BashOffersCommandsOptionsAndPorts) {
  struct Case {
    QStringList words;
    QStringList offered;
  };
  // The lists are compared in order, so "save" must be offered before "load".
  const Case cases[] = {
      {{"er"}, {"erase"}},
      {{"erase", ""}, {"flash", "sram"}},
      {{"--port", "sim", "sram", ""}, {"save", "load"}},
      {{"--chip", ""}, {"4Mb", "16Mb", "none"}},
      {{"check", "--ve"}, {"--verbose", "--version"}},
      {{"sram", "save", "x.sav", "--b"}, {"--bank"}},
      {{"sram", "load", "x.srm", "--ga"}, {"--game-size"}},
  };
  for (const Case& c : cases) EXPECT_EQ(bashOffers(c.words), c.offered) << c.words.join(' ').toStdString();
  const QStringList ports = bashOffers({"--port", ""});
  for (const char* port : {"sim", "0x378", "0x278"}) EXPECT_TRUE(ports.contains(port)) << ports.join(' ').toStdString();
}

TEST(Completion, EveryOptionAndCommandOfTheHelpIsCompleted) {
  const QString bash = scriptText("bash"), zsh = scriptText("zsh");
  const QString help = QString::fromStdString(cli::helpText(200));
  // Option lines of the help: "  --port VALUE" or "  -y, --yes".
  const QRegularExpression option(R"(^  (?:(-\w), )?(--[\w-]+))", QRegularExpression::MultilineOption);
  int options = 0;
  for (auto m = option.globalMatch(help); m.hasNext(); ++options) {
    const auto match = m.next();
    for (int group : {1, 2}) {
      const QString name = match.captured(group);
      // An option without a short form leaves group 1 empty.
      if (name.isEmpty()) continue;
      EXPECT_TRUE(bash.contains(name)) << "bash lacks " << name.toStdString();
      EXPECT_TRUE(zsh.contains(name)) << "zsh lacks " << name.toStdString();
    }
  }
  // If the pattern matched nothing, the loop above would pass without checking a name.
  EXPECT_GT(options, 10);
  // Takes the first word of a line indented by exactly two blanks: "  erase flash" gives "erase".
  // Option lines start with a dash and do not match.
  const QRegularExpression command(R"(^  ([a-z]+)(?: |$))", QRegularExpression::MultilineOption);
  for (auto m = command.globalMatch(help); m.hasNext();) {
    const QString name = m.next().captured(1);
    // The word boundaries keep "load" from being found inside a longer word such as "upload".
    EXPECT_TRUE(bash.contains(QRegularExpression("\\b" + name + "\\b"))) << "bash lacks " << name.toStdString();
    EXPECT_TRUE(zsh.contains(QRegularExpression("\\b" + name + "\\b"))) << "zsh lacks " << name.toStdString();
  }
}

}  // namespace
}  // namespace quelmix

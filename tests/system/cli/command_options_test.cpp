// The commands' own option lists, which the completions offer, against what the help shows and
// what the real binary's parsers take.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <set>

#include "core/cart/SampleRoms.h"
#include "core/cli/CliRegistry.h"
#include "system/cli/RunQuelmix.h"

namespace quelmix::test {
namespace {

// The synopsis names every listed option and no other, and a value (N, FAULT) for those that take one.
TEST(CommandOptions, ListedAsTheSynopsisShowsThem) {
  static const QRegularExpression option(R"((--[a-z-]+)( [A-Z]+\b)?)");
  for (const cli::CliCommand& c : cli::commands()) {
    SCOPED_TRACE(c.synopsis);
    std::set<std::string> shown, listed;
    for (auto m = option.globalMatch(QString::fromStdString(c.synopsis)); m.hasNext();) {
      const auto match = m.next();
      const std::string name = match.captured(1).toStdString();
      shown.insert(name);
      for (const cli::CliOption& o : c.options) {
        if (o.name == name) {
          EXPECT_EQ(o.value != cli::ValueKind::None, match.hasCaptured(2)) << name;
        }
      }
    }
    for (const cli::CliOption& o : c.options) {
      listed.insert(o.name);
      if (o.value == cli::ValueKind::Word || o.value == cli::ValueKind::Number) {
        EXPECT_FALSE(o.words.empty()) << o.name;
      }
    }
    EXPECT_EQ(shown, listed);
  }
}

// Every listed option, and every word of one that takes only listed words, given to the real
// binary on the simulator: its parser takes it (no usage error).
TEST(CommandOptions, EveryListedOptionIsTakenByItsParser) {
  QTemporaryDir data, files;
  const QStringList roms = makeSampleRoms(files.filePath("roms"));
  ASSERT_FALSE(roms.isEmpty());
  QFile save(files.filePath("game.sav"));
  ASSERT_TRUE(save.open(QIODevice::WriteOnly));
  save.write(QByteArray(8192, '\x5a'));
  save.close();
  const QString rom = roms.first(), sav = save.fileName(), out = files.filePath("out.bin");
  const QString list = files.filePath("party.gls");
  const QStringList calls[] = {
      {"flash", rom, "--force"},
      {"backup", out, "--chip-size"},
      {"erase", "sram", "--bank", "0"},
      {"sram", "save", out, "--bank", "1"},
      {"sram", "save", out, "--game-size"},
      {"sram", "load", sav, "--bank", "1"},
      {"sram", "load", sav, "--game-size"},
      {"build", list, "--flash"},
      {"build", list, out, "--force"},
      {"diagnose", "--data-lines"},
      {"diagnose", "--sim-fault", "no-programmer"},
      {"diagnose", "--sim-fault", "no-chip"},
      {"diagnose", "--sim-fault", "stuck-bit"},
  };
  for (const QStringList& call : calls) {
    const QuelmixRun run = runQuelmix(data.path(), QStringList{"--port", "sim", "--yes"} + call);
    EXPECT_FALSE(run.crashed) << call.join(' ').toStdString();
    EXPECT_NE(run.exitCode, 2) << call.join(' ').toStdString() << "\n" << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("unknown")) << call.join(' ').toStdString() << "\n" << run.err.toStdString();
  }
  // Each listed option (and listed word) has a call above: a new one must be tried here too.
  for (const cli::CliCommand& c : cli::commands()) {
    const QStringList name = QString::fromStdString(c.name).split(' ');
    for (const cli::CliOption& o : c.options) {
      const QString option = QString::fromStdString(o.name);
      QStringList wanted;
      if (o.value == cli::ValueKind::Word)
        for (const std::string& w : o.words) wanted << QString::fromStdString(w);
      if (wanted.isEmpty()) wanted << QString();
      for (const QString& word : wanted) {
        const bool tried = std::any_of(std::begin(calls), std::end(calls), [&](const QStringList& call) {
          const qsizetype at = call.indexOf(option);
          return call.mid(0, name.size()) == name && at >= 0 && (word.isEmpty() || call.value(at + 1) == word);
        });
        EXPECT_TRUE(tried) << "no call of " << c.name << " " << o.name << " " << word.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace quelmix::test

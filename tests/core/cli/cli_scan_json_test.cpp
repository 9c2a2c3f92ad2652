// `quelmix scan --json` through the real binary: each game's nine texts under their names, the
// same texts as the tab-separated line of a plain scan, in the same order.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "core/library/GameCache.h"
#include "support/RomBuilder.h"

namespace quelmix {
namespace {

using test::RomBuilder;

QByteArray scan(const QTemporaryDir& dir, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(dir.path());
  p.start(QUELMIX_BINARY, QStringList{"--data-dir", dir.filePath("data")} + args);
  EXPECT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

TEST(ScanJson, EachFieldStandsUnderItsNameAsThePlainLineHasIt) {
  QTemporaryDir dir;
  // Values that differ from one field to the next, so that two names swapped are seen.
  ASSERT_FALSE(RomBuilder()
                   .title("ZELDA")
                   .colour(0x80)
                   .sgb(0x00)
                   .destination(0x00)
                   .romSizeCode(2)
                   .write(dir.path(), "z.gbc")
                   .isEmpty());
  scan(dir, {"scan", "."});
  {
    GameCache cache;
    cache.loadFromFile(dir.filePath("data/gbcache.ini"));
    cache.setItem("z.gbc", kFieldComment, "Rated");
    cache.saveToFile(dir.filePath("data/gbcache.ini"));
  }
  const QList<QByteArray> lines = scan(dir, {"scan", "."}).split('\n');
  ASSERT_EQ(lines.size(), 2) << "one game and the last line break";
  const QStringList texts = QString::fromUtf8(lines[0]).split('\t');
  ASSERT_EQ(texts.size(), 9);
  EXPECT_EQ(texts.first(6), (QStringList{"ZELDA", "z.gbc", "128", "Yes", "No", "Yes"}));
  EXPECT_EQ(texts.last(2), (QStringList{"128", "Rated"}));

  const QJsonArray games = QJsonDocument::fromJson(scan(dir, {"--json", "scan", "."})).object()["games"].toArray();
  ASSERT_EQ(games.size(), 1);
  const QJsonObject game = games[0].toObject();
  const char* const names[] = {"game_name", "file_name",  "file_size", "color",  "sgb",
                               "japanese",  "first_read", "game_size", "comment"};
  EXPECT_EQ(game.size(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(game[names[i]].toString(), texts[i]) << names[i];
}

}  // namespace
}  // namespace quelmix

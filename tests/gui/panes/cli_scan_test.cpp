/*
 * Runs the registered "scan" command in-process against temporary folders of generated ROMs and
 * checks its exit code, its output lines and the cache file it leaves behind. The helper finds the
 * command by name, feeds it arguments and collects both streams as separate lines. The tests share
 * one cache file on disk, so those that depend on its contents delete it before they start and
 * again at the end. Order matters within a test: a first scan fills the cache, and later scans are
 * judged by how many games they read from it.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "gui/panes/PaneFixture.h"
#include "support/RomFixture.h"
#include "core/cli/CliRegistry.h"
#include "core/library/GameDirectory.h"
#include "core/library/GameCache.h"

namespace quelmix {
namespace {

using test::cacheFile;
using test::gameRom;
using test::readFile;
using test::writeFile;

struct ScanRun {
  int code;
  std::vector<std::string> out, err;
};

ScanRun scan(std::vector<std::string> args) {
  const cli::CliCommand* scan = nullptr;
  for (const cli::CliCommand& c : cli::commands())
    if (c.name == "scan") scan = &c;
  if (!scan) {
    ADD_FAILURE() << "no scan command";
    // The code returned here is 0, the same as success, so it is the failure recorded above that
    // fails the test.
    return {};
  }
  ScanRun run;
  cli::CliContext ctx;
  ctx.args = std::move(args);
  // The streams take whole lines: each piece must end its own line, or the output runs together.
  auto line = [](std::vector<std::string>& to) {
    // The callback keeps a reference to the vector in run, so run has to live as long as ctx is in
    // use.
    return [&to](const std::string& s) {
      EXPECT_TRUE(!s.empty() && s.back() == '\n') << "not a whole line: " << s;
      // Drops the newline, so "ab\n" is stored as "ab". The empty case is guarded because size() -
      // 1 would wrap around.
      to.push_back(s.substr(0, s.empty() ? 0 : s.size() - 1));
    };
  };
  ctx.out = line(run.out);
  ctx.err = line(run.err);
  run.code = scan->run(ctx);
  return run;
}

TEST(ScanCommand, ListsTheGamesAndSharesTheCache) {
  QFile::remove(cacheFile());
  QTemporaryDir dir;
  writeFile(dir.filePath("tetris.gb"), gameRom("TETRIS").sgb(0x03).destination(0x00).length(32768).data());
  writeFile(dir.filePath("readme.txt"), "no game");
  ScanRun first = scan({dir.path().toStdString()});
  EXPECT_EQ(first.code, 0);
  // The rows on stdout, the summary on stderr.
  ASSERT_EQ(first.out.size(), 1u);
  ASSERT_EQ(first.err.size(), 1u);
  EXPECT_EQ(first.out[0].rfind("TETRIS\ttetris.gb\t32\tNo\tYes\tYes\t", 0), 0u) << first.out[0];
  // The row ends in a tab because its last field is still empty.
  EXPECT_EQ(first.out[0].substr(first.out[0].size() - 4), "\t64\t");
  EXPECT_EQ(first.err[0], "0 read from cache, 1 new games.");

  GameCache cache;
  cache.loadFromFile(cacheFile());
  // The upper-case key has to reach the record of tetris.gb, and the next scan must show the text
  // as the row's last field.
  cache.setItem("TETRIS.GB", 8, "Classic");
  cache.saveToFile(cacheFile());
  ScanRun second = scan({dir.path().toStdString()});
  EXPECT_EQ(second.err.at(0), "1 read from cache, 0 new games.");
  EXPECT_EQ(second.out[0].substr(second.out[0].size() - 8), "\tClassic");
  QFile::remove(cacheFile());
}

// A scan that finds every game as its record says writes nothing: the file keeps its bytes and
// its time. A cache from an older version, whose records carry no file time and size, is
// written once with them.
TEST(ScanCommand, ARepeatScanThatChangesNothingLeavesTheCacheFileAlone) {
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "a cache of an older version" : "a cache of this version");
    QFile::remove(cacheFile());
    QTemporaryDir dir;
    writeFile(dir.filePath("tetris.gb"), gameRom("TETRIS").data());
    writeFile(dir.filePath("zelda.gb"), gameRom("ZELDA").data());
    ASSERT_EQ(scan({dir.path().toStdString()}).code, 0);
    if (older) {
      GameCache stamped, nine;
      stamped.loadFromFile(cacheFile());
      for (const QString& key : stamped.keys()) {
        GameRecord record;
        ASSERT_TRUE(stamped.find(key, record));
        // Without its stamp the record looks like one from an older cache.
        record.stamp.reset();
        nine.add(key, record);
      }
      QFile::remove(cacheFile());
      nine.saveToFile(cacheFile());
      ASSERT_EQ(scan({dir.path().toStdString()}).err.at(0), "2 read from cache, 0 new games.");
      GameCache now;
      now.loadFromFile(cacheFile());
      GameRecord record;
      ASSERT_TRUE(now.find("tetris.gb", record));
      EXPECT_TRUE(record.stamp.has_value()) << "the records did not gain their files' time and size";
    }
    const QByteArray written = readFile(cacheFile());
    // A time far in the past exposes any rewrite, even one that produces identical bytes.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    {
      // ReadWrite opens the file without truncating it, and the scope closes it before the next
      // scan.
      QFile f(cacheFile());
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const ScanRun again = scan({dir.path().toStdString()});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.err.at(0), "2 read from cache, 0 new games.");
    EXPECT_EQ(again.out.size(), 2u);
    EXPECT_EQ(QFileInfo(cacheFile()).lastModified(), old) << "written again with nothing changed";
    EXPECT_EQ(readFile(cacheFile()), written);
  }
  QFile::remove(cacheFile());
}

TEST(ScanCommand, AMissingDirectoryOrNoDirectoryIsAnError) {
  QTemporaryDir dir;
  ScanRun missing = scan({dir.filePath("gone").toStdString()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, std::vector<std::string>{"Directory " + dir.filePath("gone").toStdString() + " not found."});
  EXPECT_TRUE(missing.out.empty());
  // No argument gives 2, distinct from the 1 for a directory that is not found.
  EXPECT_EQ(scan({}).code, 2);
}

}  // namespace
}  // namespace quelmix

/*
 * Runs the scan command inside the test process and checks its rows, summary and exit codes. Scan
 * looks the command up in the registry and collects its two output streams as lists of lines. The
 * first test scans one folder twice and edits the cache file in between, so the second run must
 * show the edit.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "PaneFixture.h"
#include "RomFixture.h"
#include "cli/CliRegistry.h"
#include "library/UGameCache.h"

namespace quelmix {
namespace {

using test::CacheFile;
using test::GameRom;
using test::WriteFile;

struct ScanRun {
  int code;
  std::vector<std::string> out, err;
};

ScanRun Scan(std::vector<std::string> args) {
  const cli::CliCommand* scan = nullptr;
  for (const cli::CliCommand& c : cli::Commands())
    if (c.name == "scan") scan = &c;
  if (!scan) {
    ADD_FAILURE() << "no scan command";
    return {};
  }
  // Must outlive ctx, whose stream callbacks hold references to run.out and run.err.
  ScanRun run;
  cli::CliContext ctx;
  ctx.args = std::move(args);
  // The streams take whole lines: each piece must end its own line, or the output runs together.
  auto line = [](std::vector<std::string>& to) {
    return [&to](const std::string& s) {
      EXPECT_TRUE(!s.empty() && s.back() == '\n') << "not a whole line: " << s;
      // Drops the newline; an empty piece is handled apart because size() - 1 would wrap around.
      to.push_back(s.substr(0, s.empty() ? 0 : s.size() - 1));
    };
  };
  ctx.out = line(run.out);
  ctx.err = line(run.err);
  run.code = scan->run(ctx);
  return run;
}

TEST(ScanCommand, ListsTheGamesAndSharesTheCache) {
  // A TETRIS.GB entry left in the cache could upset the count of 0 expected below.
  QFile::remove(CacheFile());
  QTemporaryDir dir;
  WriteFile(dir.filePath("tetris.gb"), GameRom("TETRIS").Sgb(0x03).Destination(0x00).Length(32768).Data());
  WriteFile(dir.filePath("readme.txt"), "no game");
  ScanRun first = Scan({dir.path().toStdString()});
  EXPECT_EQ(first.code, 0);
  // The rows on stdout, the summary on stderr.
  ASSERT_EQ(first.out.size(), 1u);
  ASSERT_EQ(first.err.size(), 1u);
  EXPECT_EQ(first.out[0].rfind("TETRIS\ttetris.gb\t32\tNo\tYes\tYes\t", 0), 0u) << first.out[0];
  EXPECT_EQ(first.out[0].substr(first.out[0].size() - 4), "\t64\t");
  EXPECT_EQ(first.err[0], "0 read from cache, 1 new games.");

  TGameCache cache;
  cache.LoadFromFile(CacheFile());
  // The key is tetris.gb in upper case; index 8 is the row's last column, empty after the first
  // scan.
  cache.setItem("TETRIS.GB", 8, "Classic");
  cache.SaveToFile(CacheFile());
  ScanRun second = Scan({dir.path().toStdString()});
  EXPECT_EQ(second.err.at(0), "1 read from cache, 0 new games.");
  EXPECT_EQ(second.out[0].substr(second.out[0].size() - 8), "\tClassic");
  QFile::remove(CacheFile());
}

TEST(ScanCommand, AMissingDirectoryOrNoDirectoryIsAnError) {
  QTemporaryDir dir;
  ScanRun missing = Scan({dir.filePath("gone").toStdString()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, std::vector<std::string>{"Directory " + dir.filePath("gone").toStdString() + " not found."});
  EXPECT_TRUE(missing.out.empty());
  // No argument gives 2, distinct from the 1 for a missing folder.
  EXPECT_EQ(Scan({}).code, 2);
}

}  // namespace
}  // namespace quelmix

/*
 * Writes GameCache contents to a text file, reads them back and checks that odd, damaged or
 * unwritable files cost nothing already kept. Most tests fill one cache, save it into a temporary
 * directory and load the file into a second, empty cache, so that only the bytes on disk can carry
 * the data across. The format is line based: the number of entries, then for an entry its key, its
 * number of fields and the fields themselves. The last tests work in memory and check lookups and
 * setItem without a file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QLocale>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

#include "support/RomFixture.h"
#include "core/common/QuelmixError.h"
#include "core/library/GameDates.h"
#include "core/library/GameDirectory.h"
#include "core/library/GameCache.h"

namespace quelmix {
namespace {

using test::readFile;
using test::writeFile;

// The nine texts of a game in column order. The comment stands last, at index 8, which is the
// index FindAndSetItemIgnoreLetterCase writes to.
QStringList puzzle(const QString& comment = "Rating 3") {
  return {"PUZZLE", "PUZZLE.GB", "64", "No", "Yes", "No", "03/04/2000 14:05:00", "64", comment};
}

// Gives the message of a failed load, or an empty text when nothing was thrown, so comparing it
// with a message also catches a load that wrongly succeeds. The cache is the caller's own, so what
// was kept before the error can be checked afterwards.
std::string loadError(GameCache& cache, const QString& path) {
  try {
    cache.loadFromFile(path);
  } catch (const QuelmixError& e) {
    return e.what();
  }
  return "";
}

TEST(GameCacheFile, OneGameIsWrittenByteForByte) {
  QTemporaryDir dir;
  GameCache cache;
  // The First Read text as the game list makes it in a day/month/year locale.
  const QString firstRead = firstReadText(QDateTime(QDate(2000, 4, 3), QTime(14, 5, 0)), QLocale("en_GB"));
  GameRecord record = gameRecordFromFields(puzzle());
  // The time comes from firstReadText instead of the literal in puzzle(), so the byte comparison
  // also pins the date format: 3 April 2000 must come out as 03/04/2000, day first.
  record.firstRead = firstRead;
  cache.add("PUZZLE.GB", record);
  cache.saveToFile(dir.filePath("gbcache.ini"));
  EXPECT_EQ(readFile(dir.filePath("gbcache.ini")).toStdString(),
            "1\r\nPUZZLE.GB\r\n9\r\nPUZZLE\r\nPUZZLE.GB\r\n64\r\nNo\r\nYes\r\nNo\r\n03/04/2000 14:05:00\r\n64\r\n"
            "Rating 3\r\n");

  // A fresh cache, so a hit can only come from the file. The key is asked for in lower case
  // although it was written in capitals.
  GameCache back;
  back.loadFromFile(dir.filePath("gbcache.ini"));
  GameRecord found;
  ASSERT_TRUE(back.find("puzzle.gb", found));
  EXPECT_EQ(found, record);
}

TEST(GameCacheFile, RoundTripsOfUnusualContent) {
  struct Case {
    const char* what;
    // Key and fields, listed in the order they are added. That need not be the order in the file:
    // b.gb is added first in the ordering case and comes out third.
    std::vector<std::pair<QString, QStringList>> entries;
    const char* bytes;  // nullptr: only the round trip is checked
  };
  const std::vector<Case> cases = {
      {"empty cache", {}, "0\r\n"},
      {"empty last field",
       {{"A.GB", {"A", "A.GB", "1", "No", "No", "No", "x", "32", ""}}},
       "1\r\nA.GB\r\n9\r\nA\r\nA.GB\r\n1\r\nNo\r\nNo\r\nNo\r\nx\r\n32\r\n\r\n"},
      {"record of five fields",
       {{"B.GB", {"one", "", "three", "four", "five"}}},
       "1\r\nB.GB\r\n5\r\none\r\n\r\nthree\r\nfour\r\nfive\r\n"},
      {"keys in case-insensitive order",
       {{"b.gb", {"x"}}, {"A.GB", {"y"}}, {"_.gb", {"z"}}, {"C.gb", {}}},
       "4\r\n_.gb\r\n1\r\nz\r\nA.GB\r\n1\r\ny\r\nb.gb\r\n1\r\nx\r\nC.gb\r\n0\r\n"},
      {"bytes above 0x7F stay single bytes",
       {{QString::fromLatin1("\xC9t\xE9.gb"), {QString::fromLatin1("caf\xE9 \xFF")}}},
       "1\r\n\xC9t\xE9.gb\r\n1\r\ncaf\xE9 \xFF\r\n"},
      {"characters beyond one byte as UTF-8",
       {{QString::fromUtf8("\xE3\x82\xBC\xE3\x83\xAB\xE3\x83\x80.gb"),
         {"ZELDA", QString::fromUtf8("\xD0\x9C\xD0\xB8\xD1\x80")}}},
       "1\r\n\xE3\x82\xBC\xE3\x83\xAB\xE3\x83\x80.gb\r\n2\r\nZELDA\r\n\xD0\x9C\xD0\xB8\xD1\x80\r\n"},
      // Its single bytes C3 A9 would read back as one UTF-8 character.
      {"single bytes that would read as UTF-8",
       {{QString::fromLatin1("\xC3\xA9.gb"), {"x"}}},
       "1\r\n\xC3\x83\xC2\xA9.gb\r\n1\r\nx\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    GameCache cache;
    // addFields takes a list of any length, which lets a case hold an entry of no fields or of
    // five; a GameRecord could not express these.
    for (const auto& [key, record] : c.entries) cache.addFields(key, record);
    cache.saveToFile(dir.filePath("gbcache.ini"));
    const QByteArray written = readFile(dir.filePath("gbcache.ini"));
    if (c.bytes) {
      EXPECT_EQ(written.toStdString(), c.bytes);
    }
    GameCache back;
    back.loadFromFile(dir.filePath("gbcache.ini"));
    EXPECT_EQ(back.count(), static_cast<int>(c.entries.size()));
    for (const auto& [key, record] : c.entries) {
      // Starts with a text that no entry holds. An entry of no fields must empty the list, so a
      // lookup that reports success without filling it is noticed.
      QStringList found{"left alone"};
      EXPECT_TRUE(back.findFields(key, found));
      EXPECT_EQ(found, record);
    }
    // Saving what was just loaded must give the same bytes, otherwise the file would drift a
    // little with every start and exit.
    back.saveToFile(dir.filePath("again.ini"));
    EXPECT_EQ(readFile(dir.filePath("again.ini")), written);
  }
}

// Game files named in other scripts keep their comments from one start to the next, and the
// entries of single-byte names are written exactly as before.
TEST(GameCacheFile, CommentsOnNamesOfEveryScriptSurviveARestart) {
  QTemporaryDir roms, data;
  // Two names with characters beyond one byte, one whose accent fits a single byte, and one in
  // plain ASCII, so both ways of writing a line meet in one file.
  const QString names[] = {
      QString::fromUtf8("\xE3\x82\xBC\xE3\x83\xAB\xE3\x83\x80\xE3\x81\xAE\xE4\xBC\x9D\xE8\xAA\xAC.gb"),
      QString::fromUtf8("\xD0\xA2\xD0\xB5\xD1\x82\xD1\x80\xD0\xB8\xD1\x81.gb"), QString::fromUtf8("Pok\xC3\xA9mon.gb"),
      QString("plain.gb")};
  for (const QString& name : names) writeFile(QDir(roms.path()).filePath(name), test::gameRom("GAME").data());
  const QString file = QDir(data.path()).filePath("gbcache.ini");
  // Stands in for the clock, so the First Read text in the expected bytes is fixed.
  const auto stamp = [] { return QString("03/04/2000 14:05:00"); };
  {
    GameCache cache;
    // The scan has to come before setItem, which throws for a key the cache does not hold. It
    // makes one entry for each of the four files.
    ASSERT_EQ(scanDirectory(roms.path(), cache, stamp).newCount, 4);
    for (const QString& name : names) cache.setItem(name, kFieldComment, QString::fromUtf8("\xE2\x98\x85 ") + name);
    // Replaces the star comment the loop has just set, so the plain entry has only ASCII lines and
    // can be compared as literal text below.
    cache.setItem("plain.gb", kFieldComment, "Rating 3");
    cache.saveToFile(file);
  }
  const QByteArray written = readFile(file);
  // The nine fields and, after them, what the file was (its time and 65536 bytes).
  EXPECT_TRUE(written.contains("\r\nPok\xE9mon.gb\r\n10\r\nGAME\r\nPok\xE9mon.gb\r\n64\r\n"));
  EXPECT_TRUE(
      written.contains("\r\nplain.gb\r\n10\r\nGAME\r\nplain.gb\r\n64\r\nNo\r\nNo\r\nNo\r\n"
                       "03/04/2000 14:05:00\r\n64\r\nRating 3\r\n"));
  // In the tenth field the size follows the time after a space; the leading space and the line end
  // here make sure the whole number is matched.
  EXPECT_TRUE(written.contains(" 65536\r\n"));

  GameCache next;
  next.loadFromFile(file);
  // A game read anew would carry "never" as its First Read text and raise newCount. Four cached
  // and none new means the names in the file still match those on disk.
  const DirectoryRead read = scanDirectory(roms.path(), next, [] { return QString("never"); });
  EXPECT_EQ(read.cachedCount, 4);
  EXPECT_EQ(read.newCount, 0);
  for (const ListedGame& game : read.games) {
    SCOPED_TRACE(game.diskName.toStdString());
    const QString expected =
        game.diskName == "plain.gb" ? QString("Rating 3") : QString::fromUtf8("\xE2\x98\x85 ") + game.diskName;
    EXPECT_EQ(game.record.comment, expected);
    // Compares the name that went through the cache file with the one the folder gives, so a
    // character damaged on the way shows up here.
    EXPECT_EQ(game.record.fileName, game.diskName);
  }
  // Untouched, it is written again as it was read.
  next.saveToFile(file);
  EXPECT_EQ(readFile(file), written);
}

TEST(GameCacheFile, SameKeyTwiceKeepsTheFirstSpellingAndTheLaterRecord) {
  QTemporaryDir dir;
  writeFile(dir.filePath("gbcache.ini"), "2\r\nTetris.GB\r\n1\r\nold\r\nTETRIS.gb\r\n1\r\nnew\r\n");
  GameCache cache;
  cache.loadFromFile(dir.filePath("gbcache.ini"));
  // The file announces two entries, but the keys differ only in letter case and fold into one. The
  // count written back is therefore 1.
  EXPECT_EQ(cache.keys(), QStringList{"Tetris.GB"});
  QStringList found;
  ASSERT_TRUE(cache.findFields("tetris.gb", found));
  EXPECT_EQ(found, QStringList{"new"});
  cache.saveToFile(dir.filePath("out.ini"));
  EXPECT_EQ(readFile(dir.filePath("out.ini")).toStdString(), "1\r\nTetris.GB\r\n1\r\nnew\r\n");
}

TEST(GameCacheFile, LineEndsOfEveryKindAndNulEndTheText) {
  QTemporaryDir dir;
  // LF, lone CR and CR LF mixed; a final line break makes no extra line.
  writeFile(dir.filePath("gbcache.ini"), "2\nA.GB\r2\r\nx\n\nB.GB\n1\ry\r\n");
  GameCache cache;
  cache.loadFromFile(dir.filePath("gbcache.ini"));
  QStringList a, b;
  ASSERT_TRUE(cache.findFields("a.gb", a));
  ASSERT_TRUE(cache.findFields("B.gb", b));
  // After the field count 2 the text goes on with x, LF, LF: the first LF ends the field x and the
  // second ends an empty field. Runs of line breaks must not be merged, or B.GB would be taken for
  // the second field.
  EXPECT_EQ(a, (QStringList{"x", ""}));
  EXPECT_EQ(b, QStringList{"y"});

  // A NUL ends the text, in the middle of a line too.
  writeFile(dir.filePath("nul.ini"), QByteArray("1\r\nC.GB\r\n1\r\nx") + QByteArray("\0yz\r\n", 5));
  GameCache nul;
  nul.loadFromFile(dir.filePath("nul.ini"));
  QStringList c;
  ASSERT_TRUE(nul.findFields("C.GB", c));
  // The one announced field is cut at the NUL to x and still counts as complete, although no line
  // break follows it.
  EXPECT_EQ(c, QStringList{"x"});
}

// Records loaded and never asked for are saved from the loaded bytes: their line ends come out
// CR LF, and bytes handed over without an owner may go away once the load is done.
TEST(GameCacheFile, UntouchedLoadedEntriesSaveAsCrLfAndOutliveTheirBytes) {
  QByteArray text("3\nB.GB\r2\r\nx\n\nA.GB\n0\rb.gb\n-1\n");
  GameCache cache;
  {
    QByteArray scratch = text;
    cache.loadFromBytes(QByteArray::fromRawData(scratch.constData(), scratch.size()), "gbcache.ini");
    scratch.fill('#');
  }
  // Three entries become two. The later b.gb replaces the record of B.GB, its field count of -1 is
  // taken as no fields, and the first spelling stays. A.GB comes first although it stood second in
  // the loaded text.
  EXPECT_EQ(cache.saveToBytes(), QByteArray("2\r\nA.GB\r\n0\r\nB.GB\r\n0\r\n"));
  // The first spelling, the later record; the same after the record was made.
  QStringList b;
  ASSERT_TRUE(cache.findFields("b.gb", b));
  EXPECT_EQ(b, QStringList{});
  // Gives A.GB a record made in memory, so the next save has to mix it with entries that came from
  // loaded bytes.
  cache.addFields("A.GB", {"x", "A.GB"});
  cache.loadFromBytes("1\r\nc.gb\r\n2\r\nc.gb\r\n\r\n", "gbcache.ini");
  // The second load adds c.gb to the two entries already there. Its last field is empty and must
  // still get its own line, hence the two line ends at the close.
  EXPECT_EQ(cache.saveToBytes(), QByteArray("3\r\nA.GB\r\n2\r\nx\r\nA.GB\r\nB.GB\r\n0\r\nc.gb\r\n2\r\nc.gb\r\n\r\n"));
}

TEST(GameCacheFile, DamagedFilesStopWithTheLineAndKeepWhatCameBefore) {
  struct Case {
    const char* what;
    QByteArray bytes;
    // The number of entries that were complete before the damage. In the truncated record B.GB
    // announces three fields and has two, so it is dropped whole and only A.GB remains.
    int kept;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"empty file", "", 0, "gbcache.ini line 1: the file ends here, but the number of entries was expected."},
      {"non-numeric count", "two\r\n", 0, "gbcache.ini line 1: the number of entries was expected, found \"two\"."},
      {"non-numeric field count", "2\r\nA.GB\r\n1\r\nx\r\nB.GB\r\nnine\r\n", 1,
       "gbcache.ini line 6: the number of fields of an entry was expected, found \"nine\"."},
      {"truncated record", "2\r\nA.GB\r\n1\r\nx\r\nB.GB\r\n3\r\np\r\nq\r\n", 1,
       "gbcache.ini line 9: the file ends here, but a field of an entry was expected."},
      {"field count beyond an int", "2\r\nA.GB\r\n1\r\nx\r\nB.GB\r\n9999999999\r\n", 1,
       "gbcache.ini line 6: the number of fields of an entry was expected, found \"9999999999\"."},
      {"a field count no game has", "2\r\nA.GB\r\n1\r\nx\r\nB.GB\r\n50000000\r\nx\r\n", 1,
       "gbcache.ini line 6: an entry of 50000000 fields, more than 256, is not a game's."},
      {"count larger than the entries", "3\r\nA.GB\r\n0\r\n", 1,
       "gbcache.ini line 4: the file ends here, but the key of an entry was expected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    writeFile(dir.filePath("gbcache.ini"), c.bytes);
    GameCache cache;
    EXPECT_EQ(loadError(cache, dir.filePath("gbcache.ini")), c.message);
    EXPECT_EQ(cache.count(), c.kept);
  }
}

// A FIFO where the cache file belongs would keep the start waiting for a writer.
TEST(GameCacheFile, ACacheThatIsNoFileIsRefusedAtOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath("gbcache.ini");
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  GameCache cache;
  // An unreadable place is named by its full path, unlike damaged content, which is reported with
  // the bare file name and a line.
  EXPECT_EQ(loadError(cache, path), "Cannot read " + path.toStdString() +
                                        ": not a regular file. It is not written over while it cannot be read, so "
                                        "nothing in it is lost.");
}

TEST(GameCacheFile, ZeroOrNegativeCountIsAnEmptyCacheAndLinesAfterTheEntriesAreIgnored) {
  QTemporaryDir dir;
  // In the first text the count 0 wins over the key line after it; in the second a count below
  // zero is treated like 0, not as damage.
  for (const QByteArray& text : {QByteArray("0\r\nA.GB\r\n"), QByteArray("-4\r\n")}) {
    writeFile(dir.filePath("gbcache.ini"), text);
    GameCache cache;
    cache.loadFromFile(dir.filePath("gbcache.ini"));
    EXPECT_EQ(cache.count(), 0);
  }
  writeFile(dir.filePath("gbcache.ini"), "1\r\nA.GB\r\n1\r\nx\r\nanything at all\r\n");
  GameCache cache;
  cache.loadFromFile(dir.filePath("gbcache.ini"));
  EXPECT_EQ(cache.count(), 1);
}

TEST(GameCacheFile, LoadAddsToWhatTheCacheHolds) {
  QTemporaryDir dir;
  writeFile(dir.filePath("gbcache.ini"), "1\r\nA.GB\r\n1\r\nfrom file\r\n");
  GameCache cache;
  cache.addFields("B.GB", {"in memory"});
  // The same key as the A.GB in the file, in other letters. After the load the record is the
  // file's, but the spelling is still the one added first.
  cache.addFields("a.gb", {"replaced"});
  cache.loadFromFile(dir.filePath("gbcache.ini"));
  QStringList a;
  ASSERT_TRUE(cache.findFields("A.GB", a));
  EXPECT_EQ(a, QStringList{"from file"});
  EXPECT_EQ(cache.keys(), (QStringList{"a.gb", "B.GB"}));
}

TEST(GameCacheFile, AFailedSaveLeavesTheOldFileWhole) {
  QTemporaryDir dir;
  GameCache cache;
  cache.addFields("A.GB", puzzle("keep me"));
  cache.saveToFile(dir.filePath("gbcache.ini"));
  const QByteArray before = readFile(dir.filePath("gbcache.ini"));
  // Fifty more entries make the new content far longer than the 64 bytes allowed below, so the
  // save cannot slip under the limit.
  for (int i = 0; i < 50; ++i) cache.addFields(QString("G%1.GB").arg(i), puzzle("new"));
  // The disk takes no more than a few bytes (a size limit stops even a privileged writer).
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error, which the save can then report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without privileges.
  tight.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  bool threw = false;
  try {
    cache.saveToFile(dir.filePath("gbcache.ini"));
  } catch (const QuelmixError& e) {
    threw = true;
    EXPECT_NE(std::string(e.what()).find("Cannot write"), std::string::npos) << e.what();
  }
  // The limit and the signal handler belong to the whole process, so both are put back before the
  // remaining checks and the tests that run after this one.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw);
  EXPECT_EQ(readFile(dir.filePath("gbcache.ini")), before);
  // A failed save must not leave a half-written file beside the old one.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"gbcache.ini"});
}

TEST(GameCacheFile, ADamagedFileIsKeptAsItWasBesideTheCache) {
  QTemporaryDir dir;
  const QByteArray damaged = "2\r\nA.GB\r\n1\r\nx\r\nB.GB\r\nbad\r\nlost comment\r\n";
  writeFile(dir.filePath("gbcache.ini"), damaged);
  GameCache cache;
  try {
    loadCacheFile(cache, dir.filePath("gbcache.ini"));
    FAIL() << "no error";
  } catch (const QuelmixError& e) {
    EXPECT_EQ(std::string(e.what()),
              "gbcache.ini line 6: the number of fields of an entry was expected, found \"bad\". "
              "The file as it was is kept as gbcache.ini.bad.");
  }
  // The error does not empty the cache: A.GB, complete before the damage, can be used.
  EXPECT_EQ(cache.count(), 1);
  EXPECT_EQ(readFile(dir.filePath("gbcache.ini.bad")), damaged);
  // No file at all is no error.
  GameCache none;
  EXPECT_NO_THROW(loadCacheFile(none, dir.filePath("missing.ini")));
}

// A loaded file's entries stand in key order and are not sorted again; entries added after them,
// out of order, and entries dropped among them, still leave every save in key order.
TEST(GameCacheFile, EverySaveIsInKeyOrderAfterAddsAndRemoves) {
  QTemporaryDir dir;
  const QString file = dir.filePath("gbcache.ini");
  GameCache written;
  // Already in key order when case is ignored. By plain character codes D.GB would come before
  // b.gb, so the capital letter shows which order is used.
  for (const char* key : {"b.gb", "D.GB", "f.gb", "h.gb"}) written.addFields(key, {key});
  written.saveToFile(file);
  GameCache cache;
  cache.loadFromFile(file);
  // The steps run one after another on the same cache, so the keys expected for a step include
  // what the earlier ones added and dropped.
  const struct {
    const char* what;
    std::function<void(GameCache&)> change;
    QStringList keys;
  } steps[] = {
      {"added before, between and after",
       [](GameCache& c) {
         c.addFields("G.gb", {"g"});
         c.addFields("a.gb", {"a"});
         c.addFields("e.gb", {"e"});
       },
       {"a.gb", "b.gb", "D.GB", "e.gb", "f.gb", "G.gb", "h.gb"}},
      {"dropped from the loaded ones",
       [](GameCache& c) {
         c.remove("b.gb");
         c.remove("H.GB");
       },
       {"a.gb", "D.GB", "e.gb", "f.gb", "G.gb"}},
      {"added after the drops were saved",
       [](GameCache& c) {
         c.addFields("c.gb", {"c"});
         c.addFields("B.GB", {"b again"});
       },
       {"a.gb", "B.GB", "c.gb", "D.GB", "e.gb", "f.gb", "G.gb"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // In the last step B.GB returns after b.gb was removed. The old entry is gone and its spelling
    // with it, so the new spelling holds.
    step.change(cache);
    EXPECT_EQ(cache.keys(), step.keys);
    cache.saveToFile(file);
    GameCache again;
    again.loadFromFile(file);
    EXPECT_EQ(again.keys(), step.keys);
    // Checks the order on disk itself: a cache loaded from the file and left untouched must write
    // the very same bytes.
    EXPECT_EQ(again.saveToBytes(), readFile(file)) << "the file is not in key order";
  }
}

TEST(GameCache, FindAndSetItemIgnoreLetterCase) {
  GameCache cache;
  cache.addFields("Zelda.GBC", puzzle(""));
  QStringList record{"untouched"};
  // The key asked for is the stored one without its last letter, so only whole keys may match. The
  // failed lookup must leave the caller's list as it was.
  EXPECT_FALSE(cache.findFields("zelda.gb", record));
  EXPECT_EQ(record, QStringList{"untouched"});
  ASSERT_TRUE(cache.findFields("ZELDA.gbc", record));
  EXPECT_EQ(record[0], "PUZZLE");

  cache.setItem("zelda.GBC", 8, "Classic");
  ASSERT_TRUE(cache.findFields("Zelda.GBC", record));
  EXPECT_EQ(record[8], "Classic");
  // Letters beyond ASCII fold too.
  cache.addFields(QString::fromLatin1("\xC9T\xC9.GB"), {"accented"});
  // The stored name has capital accented letters (0xC9) and the lookup small ones (0xE9), so
  // folding limited to A to Z would miss it.
  EXPECT_TRUE(cache.findFields(QString::fromLatin1("\xE9t\xE9.gb"), record));
}

TEST(GameCache, SetItemOnAMissingKeyOrFieldFailsAndChangesNothing) {
  GameCache cache;
  cache.addFields("A.GB", {"one", "two"});
  // A missing key, an index one past the two fields, and an index below zero. The three failures
  // share one message.
  for (auto [key, index] : {std::pair<const char*, int>{"B.GB", 0}, {"A.GB", 2}, {"A.GB", -1}}) {
    try {
      cache.setItem(key, index, "x");
      ADD_FAILURE() << key << " " << index;
    } catch (const QuelmixError& e) {
      EXPECT_STREQ(e.what(), "bad idx for TGameCache.setItem");
    }
  }
  QStringList record;
  ASSERT_TRUE(cache.findFields("A.GB", record));
  EXPECT_EQ(record, (QStringList{"one", "two"}));
  // setItem must not create an entry for the missing key B.GB.
  EXPECT_EQ(cache.count(), 1);
}

}  // namespace
}  // namespace quelmix

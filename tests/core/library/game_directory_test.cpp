/*
 * Builds small ROM files in temporary folders, scans them with scanDirectory and checks which
 * files are listed, what their headers yield and when the cache spares a reading. A scan gets a
 * folder, a cache and a function that supplies the First Read text of new games; it returns the
 * listed games with the cached and new counts, and updates the cache it was given. Several tests
 * therefore scan again with the same cache and another First Read text, so a record made anew can
 * be told from a kept one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <optional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "support/RomFixture.h"
#include "core/library/GameDirectory.h"
#include "core/library/GameCache.h"

namespace quelmix {
namespace {

using test::gameRom;
using test::RomBuilder;
using test::writeFile;

// Lets a test ask for a game by name, so nothing depends on the order in which a scan lists them.
// The key is the name on disk, since the file name inside a record may have the cache's spelling
// instead.
std::map<QString, ListedGame> byDiskName(const DirectoryRead& read) {
  std::map<QString, ListedGame> games;
  for (const ListedGame& g : read.games) games[g.diskName] = g;
  return games;
}

// A fixed First Read text. Tests that scan again pass "later" or "never", and the text found in a
// record then tells which scan made it.
QString stamp() { return "stamp"; }

TEST(GameDirectory, HeaderFieldsOfNewGames) {
  struct Case {
    const char* file;
    RomBuilder rom;
    QStringList expected;  // the nine texts, in column order
  };
  // The title is a std::string because one case has a NUL inside it, which a plain C string would
  // end at.
  auto spec = [](const std::string& title, std::uint8_t colour, std::uint8_t sgb, std::uint8_t code, std::uint8_t dest,
                 int size) {
    return gameRom(title).colour(colour).sgb(sgb).romSizeCode(code).destination(dest).length(size);
  };
  // The third text is the file's size in whole KB, rounded down: 2000 bytes give 1 and 332 give 0.
  // The eighth comes from the size code, doubling from 32: code 2 gives 128 and code 6 gives 2048,
  // while 7 and 255 give 0. Colour is Yes for 0x80 but No for 0xC0, and SGB is Yes for 0x03 but
  // not for 0x02. Titles lose their outer spaces and end at a byte that is not printable. The
  // file's extension plays no part.
  const std::vector<Case> cases = {
      {"plain.gb",
       spec("TETRIS", 0x00, 0x00, 0, 0x01, 32768),
       {"TETRIS", "plain.gb", "32", "No", "No", "No", "stamp", "32", ""}},
      {"colour.gbc",
       spec("COLOUR", 0x80, 0x00, 1, 0x01, 65536),
       {"COLOUR", "colour.gbc", "64", "Yes", "No", "No", "stamp", "64", ""}},
      {"onlycolour.gbc",
       spec("ONLY", 0xC0, 0x00, 2, 0x01, 2000),
       {"ONLY", "onlycolour.gbc", "1", "No", "No", "No", "stamp", "128", ""}},
      {"sgb.gb",
       spec("SGB", 0x00, 0x03, 6, 0x01, 1024),
       {"SGB", "sgb.gb", "1", "No", "Yes", "No", "stamp", "2048", ""}},
      {"notsgb.gb",
       spec("NOTSGB", 0x00, 0x02, 5, 0x01, 1024),
       {"NOTSGB", "notsgb.gb", "1", "No", "No", "No", "stamp", "1024", ""}},
      {"japan.gb",
       spec("JAPAN", 0x00, 0x00, 7, 0x00, 1024),
       {"JAPAN", "japan.gb", "1", "No", "No", "Yes", "stamp", "0", ""}},
      {"code255.gb",
       spec("BIG", 0x00, 0x00, 0xFF, 0x01, 1024),
       {"BIG", "code255.gb", "1", "No", "No", "No", "stamp", "0", ""}},
      {"full.gb",
       spec("ABCDEFGHIJKLMNO", 0, 0, 0, 1, 1024),
       {"ABCDEFGHIJKLMNO", "full.gb", "1", "No", "No", "No", "stamp", "32", ""}},
      {"zero12.gb",
       spec(std::string("ABCDEFGHIJK\0MNO", 15), 0, 0, 0, 1, 1024),
       {"ABCDEFGHIJK", "zero12.gb", "1", "No", "No", "No", "stamp", "32", ""}},
      {"high12.gb",
       spec("ABCDEFGHIJK\x80MNO", 0, 0, 0, 1, 1024),
       {"ABCDEFGHIJK", "high12.gb", "1", "No", "No", "No", "stamp", "32", ""}},
      {"padded.gb",
       spec("  SPACED  ", 0, 0, 0, 1, 1024),
       {"SPACED", "padded.gb", "1", "No", "No", "No", "stamp", "32", ""}},
      {"untitled.gb", spec("", 0, 0, 0, 1, 332), {"", "untitled.gb", "0", "No", "No", "No", "stamp", "32", ""}},
      {"game.txt", spec("TEXT", 0, 0, 0, 1, 1024), {"TEXT", "game.txt", "1", "No", "No", "No", "stamp", "32", ""}},
      {"noextension",
       spec("BARE", 0, 0, 0, 1, 1024),
       {"BARE", "noextension", "1", "No", "No", "No", "stamp", "32", ""}},
      {".hidden.gb",
       spec("HIDDEN", 0, 0, 0, 1, 1024),
       {"HIDDEN", ".hidden.gb", "1", "No", "No", "No", "stamp", "32", ""}},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) writeFile(dir.filePath(c.file), c.rom.data());
  QFile::setPermissions(dir.filePath("plain.gb"), QFile::ReadOwner);  // read-only is read like any other

  GameCache cache;
  const DirectoryRead read = scanDirectory(dir.path(), cache, stamp);
  EXPECT_EQ(read.newCount, static_cast<int>(cases.size()));
  EXPECT_EQ(read.cachedCount, 0);
  const auto games = byDiskName(read);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Stops here if the game is missing, since at() below would throw instead of naming the case.
    ASSERT_TRUE(games.count(c.file));
    // The expected record is made from nine texts and has no stamp, so the listed one must have
    // none either. The stamp is looked for in the cache's own record below.
    EXPECT_EQ(games.at(c.file).record, gameRecordFromFields(c.expected));
    GameRecord cached;
    EXPECT_TRUE(cache.find(c.file, cached));
    const std::optional<FileStamp> stamp = cached.stamp;
    ASSERT_TRUE(stamp.has_value()) << "the cache keeps what the file was";
    EXPECT_EQ(stamp->size, QFileInfo(dir.filePath(c.file)).size());
    // Size and modification time together are what a later scan compares with the file, so they
    // must be those of the file on disk, the time to the millisecond.
    EXPECT_EQ(stamp->modifiedMs, QFileInfo(dir.filePath(c.file)).lastModified().toMSecsSinceEpoch());
    // In the file: the nine, then the stamp as a tenth.
    QStringList fields;
    EXPECT_TRUE(cache.findFields(c.file, fields));
    EXPECT_EQ(fields, QStringList(c.expected) << fileStampText(*stamp));
  }
}

TEST(GameDirectory, WhatIsNotAGameIsLeftOut) {
  QTemporaryDir dir;
  // One byte short of the 332 that a header needs; exact.gb below has just that length and is
  // accepted.
  writeFile(dir.filePath("short.gb"), gameRom().length(331).data());
  writeFile(dir.filePath("wrong.gb"), gameRom().poke(0x107, 0x67).data());  // the fourth logo byte
  writeFile(dir.filePath("jump.gb"), gameRom().poke(0x100, 0xC3).data());   // no NOP before the jump
  writeFile(dir.filePath("empty.gb"), QByteArray());
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.gb"));
  // A proper game inside a subfolder. It must not be listed, because a scan does not go down into
  // folders, whether reached directly or through the link below.
  writeFile(dir.filePath("folder.gb/inner.gb"), gameRom().data());
  ASSERT_EQ(::mkfifo(dir.filePath("pipe.gb").toLocal8Bit().constData(), 0600), 0);  // opening it would block
  ASSERT_TRUE(QFile::link(dir.filePath("folder.gb"), dir.filePath("dirlink.gb")));
  writeFile(dir.filePath("exact.gb"), gameRom("EXACT").romSizeCode(0).length(332).data());
  // A link to a file counts as a game of its own under the link's name, unlike the link to a
  // folder.
  ASSERT_TRUE(QFile::link(dir.filePath("exact.gb"), dir.filePath("filelink.gb")));

  GameCache cache;
  const DirectoryRead read = scanDirectory(dir.path(), cache, stamp);
  const auto games = byDiskName(read);
  EXPECT_EQ(games.size(), 2u);
  EXPECT_TRUE(games.count("exact.gb"));
  EXPECT_TRUE(games.count("filelink.gb"));
  // Rejected files leave no entry behind, so the cache holds just the two games.
  EXPECT_EQ(cache.count(), 2);
  EXPECT_EQ(read.cachedCount + read.newCount, 2);
}

TEST(GameDirectory, SecondReadTakesEveryGameFromTheCache) {
  QTemporaryDir dir;
  for (int i = 0; i < 5; ++i) writeFile(dir.filePath(QString("g%1.gb").arg(i)), gameRom().data());
  // Longer than a header, so its length alone does not rule it out. It must appear in neither
  // count, in both scans.
  writeFile(dir.filePath("junk.bin"), QByteArray(400, 'x'));
  GameCache cache;
  const DirectoryRead first = scanDirectory(dir.path(), cache, stamp);
  EXPECT_EQ(readCountsText(first.cachedCount, first.newCount), "0 read from cache, 5 new games.");
  const DirectoryRead second = scanDirectory(dir.path(), cache, [] { return QString("later"); });
  EXPECT_EQ(readCountsText(second.cachedCount, second.newCount), "5 read from cache, 0 new games.");
  // The second scan would have written "later" had it made any of these records again.
  for (const ListedGame& g : second.games) EXPECT_EQ(g.record.firstRead, "stamp");
}

// The record of a name is the file's while the file is as it was when the record was made (a
// copy kept with its date counts, and is not opened); another file under the name, in another
// folder or in the same one, is read again and keeps the name's comment.
TEST(GameDirectory, ACachedNameIsTakenWhileItsFileIsTheSameAndReadAgainWhenNot) {
  QTemporaryDir a;
  const QString original = writeFile(a.filePath("same.gb"), gameRom("FROM A").data());
  // The date of the cached file. Cases that pose as a copy are given this same date.
  const QDateTime made = QFileInfo(original).lastModified();
  // Makes a new cache for each case, because a scan changes the entry of same.gb and would spoil
  // the next case. The comment is set after the scan, as a user would do it, to see whether it
  // survives.
  const auto firstCache = [&] {
    GameCache cache;
    scanDirectory(a.path(), cache, stamp);
    cache.setItem("same.gb", kFieldComment, "Rating 5");
    return cache;
  };
  struct Case {
    const char* what;
    QByteArray bytes;
    // False puts the file's date one hour back. The length is the other half of the comparison:
    // the game twice as long has the same date and is still read again.
    bool sameDate;
    std::optional<GameRecord> listed;  // nullopt: not a game
    // 1 when the cached record stands. That covers the touched game too: its date differs, so the
    // file is opened, but its header is the same and the old First Read text is kept. A different
    // game gets "later" and counts as new, yet keeps Rating 5.
    int cached;
  };
  const Case cases[] = {
      // Bytes nobody may take for a game, of the same length and date: never opened.
      {"a copy with its date", QByteArray(64 * 1024, '\xFF'), true,
       gameRecordFromFields({"FROM A", "same.gb", "64", "No", "No", "No", "stamp", "64", "Rating 5"}), 1},
      {"the same game, touched", gameRom("FROM A").data(), false,
       gameRecordFromFields({"FROM A", "same.gb", "64", "No", "No", "No", "stamp", "64", "Rating 5"}), 1},
      {"another game of the same length", gameRom("OTHER").data(), false,
       gameRecordFromFields({"OTHER", "same.gb", "64", "No", "No", "No", "later", "64", "Rating 5"}), 0},
      {"another game, twice as long", gameRom("BIGGER").romSizeCode(2).length(128 * 1024).data(), true,
       gameRecordFromFields({"BIGGER", "same.gb", "128", "No", "No", "No", "later", "128", "Rating 5"}), 0},
      {"no longer a game", QByteArray(64 * 1024 + 5, '\xFF'), true, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir b;
    const QString other = writeFile(b.filePath("same.gb"), c.bytes);
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Done after writeFile, since writing sets the date to the present. setFileTime works on an
    // open file, which is why the file is opened again.
    ASSERT_TRUE(f.setFileTime(c.sameDate ? made : made.addSecs(-3600), QFileDevice::FileModificationTime));
    f.close();
    GameCache cache = firstCache();
    const DirectoryRead read = scanDirectory(b.path(), cache, [] { return QString("later"); });
    EXPECT_EQ(read.cachedCount, c.cached);
    // The 0xFF bytes were accepted in the first case because size and date matched. Here the file
    // is five bytes longer, so it is opened and turned down, and there is no record left to
    // compare.
    if (!c.listed) {
      EXPECT_TRUE(read.games.empty());
      continue;
    }
    ASSERT_EQ(read.games.size(), 1u);
    EXPECT_EQ(read.games[0].record, *c.listed);
    EXPECT_EQ(read.newCount, 1 - c.cached);
    // The cache now describes this file: its next read takes it without opening it.
    const DirectoryRead again = scanDirectory(b.path(), cache, [] { return QString("never"); });
    EXPECT_EQ(again.cachedCount, 1);
    ASSERT_EQ(again.games.size(), 1u);
    EXPECT_EQ(again.games[0].record, *c.listed);
  }
}

// An entry of the cache file that is not a game's nine or ten fields (an older version's, one
// made by hand) is checked against the header: of nine fields or more its First Read and comment
// stand while the game is the same; a shorter one holds no comment and the game is read as new.
// Either way the entry becomes the game's nine and the file's stamp.
TEST(GameDirectory, EntriesOfOtherLengthsAreCheckedAgainstTheHeader) {
  QTemporaryDir dir;
  writeFile(dir.filePath("g.gb"), gameRom("GAME").data());
  // Used only to obtain the game's true nine texts. The entries under test go into a new cache for
  // each case.
  GameCache scratch;
  const std::vector<ListedGame> found = scanDirectory(dir.path(), scratch, stamp).games;
  ASSERT_EQ(found.size(), 1u);
  QStringList kept = cacheFields(found[0].record);
  // The cases below cut and extend this list, so they mean what they say only if it has exactly
  // nine fields.
  ASSERT_EQ(kept.size(), kGameFieldCount);
  // Neither text can come from a scan here, which gives "stamp", "later" or "never". Finding them
  // in the listed game proves that the entry was used.
  kept[kFieldFirstRead] = "then";
  kept[kFieldComment] = "mine";
  struct Case {
    const char* what;
    QStringList entry;
    QString firstRead, comment;
    int cached;
  };
  // With nine fields or more the game counts as cached and keeps "then" and "mine". With eight the
  // list ends before the comment; such an entry is replaced and the game counts as new with First
  // Read "later", even though its own First Read text was there.
  const Case cases[] = {
      {"eleven fields",
       QStringList(kept) << "1 2"
                         << "extra",
       "then", "mine", 1},
      {"ten, the tenth no stamp", QStringList(kept) << "not a stamp", "then", "mine", 1},
      {"nine, as older versions wrote", kept, "then", "mine", 1},
      {"eight", kept.first(8), "later", "", 0},
      {"five", kept.first(5), "later", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameCache cache;
    // Puts the odd entry straight into the cache, just as a load from a file would, without having
    // to write one.
    cache.addFields("g.gb", c.entry);
    const DirectoryRead read = scanDirectory(dir.path(), cache, [] { return QString("later"); });
    ASSERT_EQ(read.games.size(), 1u);
    const GameRecord& listed = read.games[0].record;
    EXPECT_EQ(listed.gameName, "GAME");
    EXPECT_EQ(listed.firstRead, c.firstRead);
    EXPECT_EQ(listed.comment, c.comment);
    EXPECT_FALSE(listed.stamp.has_value()) << "the list shows the nine";
    EXPECT_EQ(read.cachedCount, c.cached);
    EXPECT_EQ(read.newCount, 1 - c.cached);
    QStringList entry;
    ASSERT_TRUE(cache.findFields("g.gb", entry));
    // Whatever length the entry had, it now has ten fields: the nine shown in the list and a
    // readable stamp.
    ASSERT_EQ(entry.size(), kGameFieldCount + 1);
    EXPECT_EQ(entry.first(kGameFieldCount), cacheFields(listed));
    EXPECT_TRUE(fieldsStamp(entry).has_value());
    // With the stamp in place the next scan recognises the file, so an odd entry is converted only
    // once.
    const DirectoryRead again = scanDirectory(dir.path(), cache, [] { return QString("never"); });
    EXPECT_EQ(again.cachedCount, 1);
    ASSERT_EQ(again.games.size(), 1u);
    EXPECT_EQ(again.games[0].record, listed);
  }
}

TEST(GameDirectory, AKeyOfOtherLetterCaseKeepsTheNameOnDisk) {
  // Two folders, so that ROM.GB and rom.gb can exist on file systems that ignore letter case as
  // well.
  QTemporaryDir a, b;
  const QString upper = writeFile(a.filePath("ROM.GB"), gameRom("UPPER").data());
  GameCache cache;
  scanDirectory(a.path(), cache, stamp);
  ASSERT_TRUE(QFile::copy(upper, b.filePath("rom.gb")));  // a copy keeps the date
  const DirectoryRead read = scanDirectory(b.path(), cache, stamp);
  ASSERT_EQ(read.games.size(), 1u);
  EXPECT_EQ(read.cachedCount, 1);
  EXPECT_EQ(read.games[0].record.fileName, "ROM.GB");  // the record shows what the cache holds
  EXPECT_EQ(read.games[0].diskName, "rom.gb");         // paths use the file that exists
  EXPECT_EQ(cache.keys(), QStringList{"ROM.GB"});
}

// Two names of one folder that differ in letter case only are one key, yet each file is
// listed with its own header.
TEST(GameDirectory, NamesOfOtherLetterCaseInOneFolderEachShowTheirOwnGame) {
  // Needs a file system that tells letter case apart; otherwise the second write would replace the
  // first file.
  QTemporaryDir dir;
  writeFile(dir.filePath("Game.gb"), gameRom("SMALL").data());
  writeFile(dir.filePath("GAME.GB"), gameRom("LARGE").romSizeCode(2).length(128 * 1024).data());
  GameCache cache;
  // The first round starts with an empty cache, the second with the entry one of the two files
  // left. The files differ in length, 64 KB and 128 KB, so the stamp of one can never fit the
  // other and no game is shown with its neighbour's header.
  for (int read = 0; read < 2; ++read) {
    const auto games = byDiskName(scanDirectory(dir.path(), cache, stamp));
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games.at("Game.gb").record.gameName, "SMALL");
    EXPECT_EQ(games.at("Game.gb").record.fileSize, "64");
    EXPECT_EQ(games.at("GAME.GB").record.gameName, "LARGE");
    EXPECT_EQ(games.at("GAME.GB").record.fileSize, "128");
  }
  EXPECT_EQ(cache.count(), 1);
}

TEST(GameDirectory, AMissingDirectoryGivesNoGames) {
  QTemporaryDir dir;
  GameCache cache;
  // A folder that is gone is no error: the scan returns normally with no games and both counts at
  // zero.
  const DirectoryRead read = scanDirectory(dir.filePath("gone"), cache, stamp);
  EXPECT_TRUE(read.games.empty());
  EXPECT_EQ(readCountsText(read.cachedCount, read.newCount), "0 read from cache, 0 new games.");
}

TEST(GameDirectory, ReadRomHeaderAndPaths) {
  QTemporaryDir dir;
  // Longer than a header, so the check below shows that just the first kRomHeaderLength bytes are
  // handed over while the size is that of the whole file.
  const QByteArray rom = gameRom("HDR").romSizeCode(0).length(3000).data();
  writeFile(dir.filePath("h.gb"), rom);
  QByteArray header;
  qint64 size = 0;
  ASSERT_TRUE(readRomHeader(dir.filePath("h.gb"), &header, &size));
  EXPECT_EQ(header, rom.left(kRomHeaderLength));
  EXPECT_EQ(size, 3000);
  // Both outputs may be left out when only the answer matters. A missing file and a folder give
  // false, not an exception.
  EXPECT_FALSE(readRomHeader(dir.filePath("missing.gb")));
  EXPECT_FALSE(readRomHeader(dir.path()));

  EXPECT_EQ(joinPath("/roms", "a.gb"), "/roms/a.gb");
  // A slash at the end of the folder is not doubled, and an empty folder name gives a path from
  // the root.
  EXPECT_EQ(joinPath("/roms/", "a.gb"), "/roms/a.gb");
  EXPECT_EQ(joinPath("", "a.gb"), "/a.gb");
  // The text ends at the first byte that is not printable, so CD is dropped although it is
  // printable itself. The literal is split because C and D are hex digits and would otherwise be
  // read as part of the escape.
  EXPECT_EQ(printableText("AB\x7F"
                          "CD"),
            QByteArrayView("AB"));
  // Space and tilde are the first and last printable ASCII characters, and both must be kept.
  EXPECT_EQ(printableText("A B~"), QByteArrayView("A B~"));
}

}  // namespace
}  // namespace quelmix

/*
 * Checks how a folder of files becomes a list of games. The tests write files into a TempFolder,
 * most of them made by MakeRom with chosen header bytes, and call ScanDirectory with a cache and a
 * function that supplies the First Read text. A name the cache knows is listed from its record and
 * counted as cached; another file is opened, and if its header is valid it becomes a new record in
 * both the list and the cache. What a scan returns therefore depends on earlier scans with the
 * same cache.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "RomFixture.h"
#include "library/GameDirectory.h"
#include "library/UGameCache.h"

namespace quelmix {
namespace {

using test::MakeRom;
using test::RomSpec;
using test::TempFolder;
using test::WriteFile;

// Keyed by name, so the checks do not depend on the order in which the scan lists the files.
std::map<QString, ListedGame> ByDiskName(const DirectoryRead& read) {
  std::map<QString, ListedGame> games;
  for (const ListedGame& g : read.games) games[g.diskName] = g;
  return games;
}

// A fixed text in place of the clock; it turns up at index 6 of each new record.
QString Stamp() { return "stamp"; }

// The title ends at the first byte that is not printable: with 00 or 80 as the twelfth byte,
// ABCDEFGHIJK remains and MNO is lost. Spaces at both ends are cut off. In these cases the colour
// byte gives "Yes" for 80 but "No" for C0, the SGB byte gives "Yes" for 03 but not for 02, and
// destination 0 sets the Japanese field.
TEST(GameDirectory, HeaderFieldsOfNewGames) {
  struct Case {
    const char* file;
    RomSpec spec;
    GameRecord expected;
  };
  auto spec = [](QByteArray title, unsigned char colour, unsigned char sgb, unsigned char code, unsigned char dest,
                 int size) { return RomSpec{title, colour, sgb, code, dest, size}; };
  // File size is in whole K, rounded down: 2000 bytes give 1 and 332 give 0. Game size comes from
  // the header code alone, as 32 doubled that many times: code 2 gives 128 and code 6 gives 2048,
  // while 7 and 255 give 0.
  const std::vector<Case> cases = {
      {"plain.gb", spec("TETRIS", 0x00, 0x00, 0, 0x01, 32768),
       {"TETRIS", "plain.gb", "32", "No", "No", "No", "stamp", "32", ""}},
      {"colour.gbc", spec("COLOUR", 0x80, 0x00, 1, 0x01, 65536),
       {"COLOUR", "colour.gbc", "64", "Yes", "No", "No", "stamp", "64", ""}},
      {"onlycolour.gbc", spec("ONLY", 0xC0, 0x00, 2, 0x01, 2000),
       {"ONLY", "onlycolour.gbc", "1", "No", "No", "No", "stamp", "128", ""}},
      {"sgb.gb", spec("SGB", 0x00, 0x03, 6, 0x01, 1024), {"SGB", "sgb.gb", "1", "No", "Yes", "No", "stamp", "2048", ""}},
      {"notsgb.gb", spec("NOTSGB", 0x00, 0x02, 5, 0x01, 1024),
       {"NOTSGB", "notsgb.gb", "1", "No", "No", "No", "stamp", "1024", ""}},
      {"japan.gb", spec("JAPAN", 0x00, 0x00, 7, 0x00, 1024),
       {"JAPAN", "japan.gb", "1", "No", "No", "Yes", "stamp", "0", ""}},
      {"code255.gb", spec("BIG", 0x00, 0x00, 0xFF, 0x01, 1024),
       {"BIG", "code255.gb", "1", "No", "No", "No", "stamp", "0", ""}},
      {"full.gb", spec("ABCDEFGHIJKLMNO", 0, 0, 0, 1, 1024),
       {"ABCDEFGHIJKLMNO", "full.gb", "1", "No", "No", "No", "stamp", "32", ""}},
      {"zero12.gb", spec(QByteArray("ABCDEFGHIJK\0MNO", 15), 0, 0, 0, 1, 1024),
       {"ABCDEFGHIJK", "zero12.gb", "1", "No", "No", "No", "stamp", "32", ""}},
      {"high12.gb", spec("ABCDEFGHIJK\x80MNO", 0, 0, 0, 1, 1024),
       {"ABCDEFGHIJK", "high12.gb", "1", "No", "No", "No", "stamp", "32", ""}},
      {"padded.gb", spec("  SPACED  ", 0, 0, 0, 1, 1024),
       {"SPACED", "padded.gb", "1", "No", "No", "No", "stamp", "32", ""}},
      {"untitled.gb", spec("", 0, 0, 0, 1, 332), {"", "untitled.gb", "0", "No", "No", "No", "stamp", "32", ""}},
      {"game.txt", spec("TEXT", 0, 0, 0, 1, 1024), {"TEXT", "game.txt", "1", "No", "No", "No", "stamp", "32", ""}},
      {"noextension", spec("BARE", 0, 0, 0, 1, 1024),
       {"BARE", "noextension", "1", "No", "No", "No", "stamp", "32", ""}},
      {".hidden.gb", spec("HIDDEN", 0, 0, 0, 1, 1024),
       {"HIDDEN", ".hidden.gb", "1", "No", "No", "No", "stamp", "32", ""}},
  };
  TempFolder dir;
  for (const Case& c : cases) WriteFile(dir.file(c.file), MakeRom(c.spec));
  QFile::setPermissions(dir.file("plain.gb"), QFile::ReadOwner);  // read-only is read like any other

  TGameCache cache;
  const DirectoryRead read = ScanDirectory(dir.path(), cache, Stamp);
  // The count includes game.txt, noextension and .hidden.gb: the header decides what is a game,
  // not the name.
  EXPECT_EQ(read.newCount, static_cast<int>(cases.size()));
  EXPECT_EQ(read.cachedCount, 0);
  const auto games = ByDiskName(read);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(games.count(c.file));
    EXPECT_EQ(games.at(c.file).record, c.expected);
    GameRecord cached;
    EXPECT_TRUE(cache.Find(c.file, cached));
    EXPECT_EQ(cached, c.expected);
  }
}

TEST(GameDirectory, WhatIsNotAGameIsLeftOut) {
  TempFolder dir;
  QByteArray shortRom = MakeRom(RomSpec{});
  // One byte too short; exact.gb below has 332 bytes and is listed.
  shortRom.truncate(331);
  WriteFile(dir.file("short.gb"), shortRom);
  QByteArray wrong = MakeRom(RomSpec{});
  // The logo begins at 0x104. One differing byte in it is enough to refuse the file.
  wrong[0x107] = 0x67;  // the fourth logo byte
  WriteFile(dir.file("wrong.gb"), wrong);
  QByteArray jump = MakeRom(RomSpec{});
  jump[0x100] = static_cast<char>(0xC3);  // no NOP before the jump
  WriteFile(dir.file("jump.gb"), jump);
  WriteFile(dir.file("empty.gb"), QByteArray());
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.gb"));
  // A valid game inside a folder, to show that the scan does not go down into folders.
  WriteFile(dir.file("folder.gb/inner.gb"), MakeRom(RomSpec{}));
  ASSERT_EQ(::mkfifo(dir.file("pipe.gb").toLocal8Bit().constData(), 0600), 0);  // opening it would block
  // A link is judged by what it leads to: this one leads to a folder and is left out, while
  // filelink.gb leads to a game and is listed under its own name.
  ASSERT_TRUE(QFile::link(dir.file("folder.gb"), dir.file("dirlink.gb")));
  WriteFile(dir.file("exact.gb"), MakeRom(RomSpec{"EXACT", 0, 0, 0, 1, 332}));
  ASSERT_TRUE(QFile::link(dir.file("exact.gb"), dir.file("filelink.gb")));

  TGameCache cache;
  const DirectoryRead read = ScanDirectory(dir.path(), cache, Stamp);
  const auto games = ByDiskName(read);
  EXPECT_EQ(games.size(), 2u);
  EXPECT_TRUE(games.count("exact.gb"));
  EXPECT_TRUE(games.count("filelink.gb"));
  // Refused files leave no entry behind, so a later scan cannot list them from the cache.
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(read.cachedCount + read.newCount, 2);
}

TEST(GameDirectory, SecondReadTakesEveryGameFromTheCache) {
  TempFolder dir;
  for (int i = 0; i < 5; ++i) WriteFile(dir.file(QString("g%1.gb").arg(i)), MakeRom(RomSpec{}));
  // Long enough for a header but without a valid one, so it appears in neither number.
  WriteFile(dir.file("junk.bin"), QByteArray(400, 'x'));
  TGameCache cache;
  const DirectoryRead first = ScanDirectory(dir.path(), cache, Stamp);
  EXPECT_EQ(ReadCountsText(first.cachedCount, first.newCount), "0 read from cache, 5 new games.");
  // A different stamp gives away games that were read anew, as their records would say "later".
  const DirectoryRead second = ScanDirectory(dir.path(), cache, [] { return QString("later"); });
  EXPECT_EQ(ReadCountsText(second.cachedCount, second.newCount), "5 read from cache, 0 new games.");
  for (const ListedGame& g : second.games) EXPECT_EQ(g.record[6], "stamp");
}

TEST(GameDirectory, ACachedNameIsListedWithoutOpeningTheFile) {
  TempFolder a, b;
  WriteFile(a.file("same.gb"), MakeRom(RomSpec{"FROM A"}));
  TGameCache cache;
  ScanDirectory(a.path(), cache, Stamp);
  cache.setItem("same.gb", 8, "Rating 5");
  // In the other folder the file of that name is garbage nobody may read.
  WriteFile(b.file("same.gb"), QByteArray(10, '\xFF'));
  // Without permissions an ordinary user cannot open the file, and whoever can still finds ten
  // bytes that are no header. Either way the game can come only from the cache.
  QFile::setPermissions(b.file("same.gb"), QFileDevice::Permissions());
  const DirectoryRead read = ScanDirectory(b.path(), cache, [] { return QString("never"); });
  ASSERT_EQ(read.games.size(), 1u);
  EXPECT_EQ(read.cachedCount, 1);
  // The name alone ties a file to its record: the size stays 64 although this file has 10 bytes,
  // and the comment set for the first folder shows here too.
  EXPECT_EQ(read.games[0].record,
            (GameRecord{"FROM A", "same.gb", "64", "No", "No", "No", "stamp", "64", "Rating 5"}));
}

TEST(GameDirectory, AKeyOfOtherLetterCaseKeepsTheNameOnDisk) {
  TempFolder a, b;
  WriteFile(a.file("ROM.GB"), MakeRom(RomSpec{"UPPER"}));
  TGameCache cache;
  ScanDirectory(a.path(), cache, Stamp);
  // With this content the file can be listed only if rom.gb matches the cached key ROM.GB.
  WriteFile(b.file("rom.gb"), QByteArray("not even a game"));
  const DirectoryRead read = ScanDirectory(b.path(), cache, Stamp);
  ASSERT_EQ(read.games.size(), 1u);
  EXPECT_EQ(read.games[0].record[1], "ROM.GB");  // the record shows what the cache holds
  EXPECT_EQ(read.games[0].diskName, "rom.gb");   // paths use the file that exists
  EXPECT_EQ(cache.Keys(), QStringList{"ROM.GB"});
}

TEST(GameDirectory, AMissingDirectoryGivesNoGames) {
  TempFolder dir;
  TGameCache cache;
  const DirectoryRead read = ScanDirectory(dir.file("gone"), cache, Stamp);
  EXPECT_TRUE(read.games.empty());
  EXPECT_EQ(ReadCountsText(read.cachedCount, read.newCount), "0 read from cache, 0 new games.");
}

TEST(GameDirectory, ReadRomHeaderAndPaths) {
  TempFolder dir;
  const QByteArray rom = MakeRom(RomSpec{"HDR", 0, 0, 0, 1, 3000});
  WriteFile(dir.file("h.gb"), rom);
  QByteArray header;
  // Both outputs are optional, as the two failing calls below show.
  qint64 size = 0;
  ASSERT_TRUE(ReadRomHeader(dir.file("h.gb"), &header, &size));
  EXPECT_EQ(header, rom.left(kRomHeaderLength));
  EXPECT_EQ(size, 3000);
  EXPECT_FALSE(ReadRomHeader(dir.file("missing.gb")));
  EXPECT_FALSE(ReadRomHeader(dir.path()));

  EXPECT_EQ(JoinPath("/roms", "a.gb"), "/roms/a.gb");
  EXPECT_EQ(JoinPath("/roms/", "a.gb"), "/roms/a.gb");
  // An empty folder gives a path from the root, not one in the current folder, so callers need a
  // real folder here.
  EXPECT_EQ(JoinPath("", "a.gb"), "/a.gb");
  // The literal is split because C and D would otherwise be read as further digits of the hex
  // escape. 7F ends the text, while "~" (7E) is still part of it.
  EXPECT_EQ(PrintableText("AB\x7F" "CD"), QByteArrayView("AB"));
  EXPECT_EQ(PrintableText("A B~"), QByteArrayView("A B~"));
}

}  // namespace
}  // namespace quelmix

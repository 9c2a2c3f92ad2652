// Lists of known dumps in clrmamepro's text layout, as RetroArch's databases and the ROM-set tools
// keep them: read to the same entries as the XML layout gives, and every malformed kind refused
// with the file, the line and what is wrong there.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "core/cart/KnownDumps.h"
#include "core/cart/RomChecks.h"
#include "core/common/QuelmixError.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix {
namespace {

using test::RomBuilder;

// One entry as text, so that a whole list compares in one expectation with a readable diff.
std::string entryText(const KnownDump& d) {
  // A missing CRC prints as a dash, which keeps it apart from a real CRC of 00000000; a missing
  // md5 or sha1 leaves its field empty.
  return (d.game + " | " + d.rom + " | " + QString::number(d.size) + " | " +
          (d.hasCrc ? crc32Text(d.crc32) : QString("-")) + " | " + d.md5 + " | " + d.sha1)
      .toStdString();
}

// Keeps the list's own order, so comparing the result also checks that entries come in the order
// of the file.
std::vector<std::string> entries(const KnownDumps& list) {
  std::vector<std::string> all;
  for (const KnownDump& d : list.dumps()) all.push_back(entryText(d));
  return all;
}

class KnownDumpsText : public testing::Test {
protected:
  // Each call writes the same list.dat, so a second list replaces the first on disk. The returned
  // path is also what the error messages are expected to begin with.
  QString dat(const QByteArray& text) { return test::writeFile(dir.filePath("list.dat"), text); }
  QTemporaryDir dir;
};

TEST_F(KnownDumpsText, ReadsTheSameEntriesAsTheXmlLayout) {
  // Size code 1 makes a 64 KB ROM, which is the 65536 written in the lists below.
  const QByteArray rom = RomBuilder().title("PUZZLE").romSizeCode(1).data();
  const RomChecks c = checkRom(rom);
  // The CRC goes into the list in upper case while the expected entry uses crc32Text's lower case,
  // so the reader has to accept both and give one form.
  const QByteArray crc = crc32Text(c.crc32).toUpper().toLatin1(), md5 = c.md5.toLatin1(), sha1 = c.sha1.toLatin1();
  // A byte order mark, CR LF line ends, a header with parentheses in a text, blocks and keys
  // of its own a tool adds, a backslash (no escape in this layout), the three block names, a
  // game of two roms and one of none.
  const QByteArray text =
      "\xEF\xBB\xBF"
      "clrmamepro (\r\n\tname \"Nintendo - Game Boy\"\r\n\tcomment \"made (by hand)\"\r\n\tversion 20240101\r\n)\r\n"
      "\r\nemulator (\r\n\tname \"gb\"\r\n)\r\n"
      "game (\r\n\tname \"Super Puzzle (Europe)\"\r\n\tdescription \"Super Puzzle (Europe)\"\r\n\tregion \"Europe\"\r\n"
      "\trom ( name \"Super Puzzle (Europe).gb\" size 65536 crc " +
      crc + " md5 " + md5 + " sha1 " + sha1 +
      " serial \"DMG-SP\" )\r\n)\r\n"
      "resource ( name \"Back\\slash\\\" rom ( name \"a\\b.gb\" size 32768 crc 0000ABCD ) )\n"
      "machine ( name \"Two Roms\" extra ( nested ( deeper ) words ) rom ( name \"one.gb\" size 32768 crc 11111111 )"
      " rom ( size 32768 name \"two.gb\" sha1 " +
      QByteArray(40, 'A') +
      " ) )\n"
      "game ( name \"No Roms\" description \"x\" )\n";
  const KnownDumps list = KnownDumps::load(dat(text));
  // Six blocks give four entries: the clrmamepro and emulator blocks and the game without roms add
  // none, and Two Roms adds two. Its second rom puts size before name, so the order of keys must
  // not matter, and its forty A's come back in lower case. In the name ending in a backslash, the
  // quote after it still closes the text.
  const std::vector<std::string> want = {
      "Super Puzzle (Europe) | Super Puzzle (Europe).gb | 65536 | " + crc32Text(c.crc32).toStdString() + " | " +
          c.md5.toStdString() + " | " + c.sha1.toStdString(),
      "Back\\slash\\ | a\\b.gb | 32768 | 0000abcd |  | ",
      "Two Roms | one.gb | 32768 | 11111111 |  | ",
      "Two Roms | two.gb | 32768 | - |  | " + std::string(40, 'a'),
  };
  EXPECT_EQ(entries(list), want);
  EXPECT_EQ(matchLine(list.find(c)), "Matches: Super Puzzle (Europe)");
  QByteArray other = rom;
  // The copy detaches on this write, so rom keeps its bytes. The size stays 65536, so a match must
  // rest on the checksums and not on the size alone.
  other[0x5000] = 1;
  EXPECT_EQ(list.find(checkRom(other)), nullptr);

  // The same games in XML, after a byte order mark, read to the same entries.
  const QByteArray xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<datafile>\n"
      " <game name=\"Super Puzzle (Europe)\"><rom name=\"Super Puzzle (Europe).gb\" size=\"65536\" crc=\"" +
      crc + "\" md5=\"" + md5 + "\" sha1=\"" + sha1 +
      "\"/></game>\n"
      " <game name=\"Back\\slash\\\"><rom name=\"a\\b.gb\" size=\"32768\" crc=\"0000ABCD\"/></game>\n"
      " <machine name=\"Two Roms\"><rom name=\"one.gb\" size=\"32768\" crc=\"11111111\"/>"
      "<rom name=\"two.gb\" size=\"32768\" sha1=\"" +
      QByteArray(40, 'A') + "\"/></machine>\n</datafile>\n";
  // The XML goes through the same load and the same file name as the text did, so the layout has
  // to be told from the content.
  EXPECT_EQ(entries(KnownDumps::load(dat(xml))), want);
}

TEST_F(KnownDumpsText, TheSameBytesUnderTwoGamesFindBothInTheFileOrder) {
  const RomChecks c = checkRom(RomBuilder().title("TWICE").romSizeCode(1).data());
  // Begins after a game's name and ends with two closing parentheses, one for the rom and one for
  // the game, so it completes whichever game it is appended to.
  const QByteArray rom = " rom ( name \"t.gb\" size 65536 crc " + crc32Text(c.crc32).toLatin1() + " ) )\n";
  const KnownDumps list =
      KnownDumps::load(dat("game ( name \"First (Japan)\"" + rom +
                           "game ( name \"Other\" rom ( "
                           "name \"o.gb\" size 65536 crc 12345678 ) )\ngame ( name \"Second (USA)\"" +
                           rom));
  std::vector<QString> games;
  for (const KnownDump* d : list.findAll(c)) games.push_back(d->game);
  // The game between the two has the same size but another CRC and must be left out.
  EXPECT_EQ(games, (std::vector<QString>{"First (Japan)", "Second (USA)"}));
  // Where several games match, find gives the first in the file, and the line names that one
  // alone.
  EXPECT_EQ(matchLine(list.find(c)), "Matches: First (Japan)");
}

TEST_F(KnownDumpsText, MalformedListsNameTheLine) {
  struct Case {
    QByteArray text;
    std::string error;  // after "FILE:"
  };
  const Case cases[] = {
      {"game (\n name \"A\"\n rom ( name \"a.gb\" size big crc 00000000 )\n)\n",
       "3: the size of a.gb is not a number: \"big\""},
      {"game (\n name \"A\"\n rom ( name \"a.gb\" crc 00000000 )\n)\n", "3: the size of a.gb is not a number: \"\""},
      {"game (\n name \"A\"\n rom ( name \"a.gb\"\n size 1\n crc xyz )\n)\n",
       "5: the crc of a.gb is not 8 hex digits: \"xyz\""},
      {"game ( name \"A\"\n rom ( name \"a.gb\" size 1 md5 0123 ) )", "2: the md5 of a.gb is not 32 hex digits"},
      {"game ( name \"A\"\n rom ( name \"a.gb\" size 1 sha1 0123 ) )", "2: the sha1 of a.gb is not 40 hex digits"},
      {"game (\n name \"A\"\n\n rom ( name \"a.gb\" size 1 )\n)", "4: a.gb has no crc, md5 or sha1"},
      {"clrmamepro ( )\n\ngame (\n rom ( name \"a.gb\" size 1 crc 00000000 )\n)", "3: a game ( ... ) without a name"},
      {"game (\n name \"A\n)\n", "2: a text in quotes that does not end on its line"},
      {"game ( name \"A", "1: a text in quotes that does not end on its line"},
      {"clrmamepro (\n name \"x\"\n", "1: the clrmamepro ( opened on this line is never closed"},
      {"game (\n name \"A\"\n rom ( name \"a.gb\" size 1 crc 00000000 )\n",
       "1: the game ( opened on this line is never closed"},
      {"game (\n name \"A\"\n rom ( name \"a.gb\" size 1\n", "3: the rom ( opened on this line is never closed"},
      {"game ( name \"A\" extra ( x\n)\n", "1: the game ( opened on this line is never closed"},
      {"game ( name \"A\" )\n)\n", "2: a ) without its ("},
      {"clrmamepro (\n)\ngame\nname \"A\"\n", "4: game without its ("},
      {"game ( name \"A\" )\n\"loose\"\n", "2: a block such as game ( ... ) expected, not \"loose\""},
      {"clrmamepro ( )\nrom ( name \"a\" size 1 crc 00000000 )", "2: a rom ( ... ) outside a game"},
      {"game (\n name \"A\"\n \"loose\"\n)", "3: a key such as name expected in game ( ... ), not \"loose\""},
      {"game ( name \"A\" rom (\n ( x ) ) )", "2: a key such as name expected in rom ( ... ), not ("},
      {"game (\n name )", "2: name without a value"},
      {"game (\n name ( x )\n)", "2: name takes a value, not a block"},
      {"game (\n name \"A\"\n rom \"a.gb\"\n)", "3: rom without its ("},
      {"hello world\n", "1: not a list of known dumps (it starts with hello, not <datafile> or clrmamepro)"},
      {"\x01\x1b[2Jgarbage ( )", "1: not a list of known dumps (it starts with ??[2Jgarbage, not"},
      {QByteArray(60, 'x'), "1: not a list of known dumps (it starts with " + std::string(40, 'x') + "..., not"},
      {"\n\n", "3: not a list of known dumps (it is empty)"},
      {"", "1: not a list of known dumps (it is empty)"},
      // The XML reader's own messages stay as they were.
      {"  <html>\n<body/></html>", "1: not a list of known dumps (it starts with <html>, not <datafile>)"},
  };
  // All cases run even if one fails, since nothing in the loop ends the test early.
  for (const Case& c : cases) {
    const QString file = dat(c.text);
    try {
      KnownDumps::load(file);
      // Reached only when load returns normally, so a malformed list that is accepted counts as a
      // failure.
      ADD_FAILURE() << "accepted: " << c.text.toStdString();
    } catch (const QuelmixError& e) {
      // rfind with position 0 can only match at the very start, so this asks whether the message
      // begins with the file, a colon and the expected text. That is why some expected texts may
      // stop in the middle of a sentence.
      EXPECT_EQ(std::string(e.what()).rfind(file.toStdString() + ":" + c.error, 0), 0u)
          << e.what() << "\nwanted: " << c.error;
    }
  }
}

}  // namespace
}  // namespace quelmix

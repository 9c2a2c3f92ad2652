// Checksums judged on hand-made ROMs, hashes against other programs' reading of the same file,
// and lists of known dumps as users get them (and as they get them wrong).
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "core/cart/KnownDumps.h"
#include "core/cart/RomChecks.h"
#include "core/common/QuelmixError.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix {
namespace {

using test::RomBuilder;

TEST(RomChecks, ChecksumVerdictsOfHandMadeRoms) {
  // 32 KB of zeros: the header checksum of 25 zero bytes is -25 = 0xE7, and the global sum is
  // that byte alone.
  QByteArray zeros(32768, '\0');
  // The global sum takes in 0x14D but leaves out its own two bytes, 0x14E and 0x14F, which store
  // it high byte first. So 0x00 then 0xE7 reads as 0x00E7.
  zeros[0x14D] = char(0xE7);
  zeros[0x14E] = 0x00;
  zeros[0x14F] = char(0xE7);
  const RomChecks plain = checkRom(zeros);
  EXPECT_TRUE(plain.header.matches());
  EXPECT_TRUE(plain.global.matches()) << plain.global.computed;
  EXPECT_EQ(headerChecksumLine(plain), "Header checksum: 0xE7, correct.");
  EXPECT_EQ(globalChecksumLine(plain), "Global checksum: 0x00E7, correct.");

  const QByteArray good = RomBuilder().title("GOOD").romSizeCode(1).data();
  // The header checksum byte counts in the global sum, so changing 0x14D breaks both checks. The
  // byte at 0x4000 lies in bank 1, outside the header: flipping its lowest bit moves the global
  // sum by one and leaves the header verdict alone.
  QByteArray wrongHeader = good, wrongGlobal = good;
  wrongHeader[0x14D] = char(wrongHeader[0x14D] + 1);
  wrongGlobal[0x4000] = char(wrongGlobal[0x4000] ^ 0x01);
  struct Case {
    const char* name;
    QByteArray rom;
    bool header, global;
  };
  for (const Case& c : {Case{"good", good, true, true}, Case{"header byte changed", wrongHeader, false, false},
                        Case{"a bank byte changed", wrongGlobal, true, false}}) {
    const RomChecks r = checkRom(c.rom);
    EXPECT_EQ(r.header.matches(), c.header) << c.name;
    EXPECT_EQ(r.global.matches(), c.global) << c.name;
  }
  const RomChecks bad = checkRom(wrongGlobal);
  EXPECT_NE(globalChecksumLine(bad).find("Warning only"), std::string::npos);
  EXPECT_NE(headerChecksumLine(checkRom(wrongHeader)).find(", wrong (the header gives 0x"), std::string::npos);
  // 256 bytes end before the header's fields, so there is nothing to judge and hasHeader must say
  // so.
  EXPECT_FALSE(checkRom(QByteArray(0x100, '\0')).hasHeader);
}

// Arguments go to the program as a list, with no shell between, so a path needs no quoting. A
// program that cannot start yields an empty string, which makes the comparison fail instead of
// passing unnoticed.
QString output(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromLatin1(p.readAllStandardOutput());
}

TEST(RomChecks, HashesEqualWhatOtherProgramsComputeOfTheFile) {
  QTemporaryDir dir;
  const QString file = RomBuilder().romSizeCode(2).seed(7).write(dir.path(), "game.gb");
  const RomChecks c = checkRom(test::readFile(file));
  // Both tools print the digest and then the file name, so only the digits are kept: 16 bytes make
  // 32 for MD5, 20 bytes make 40 for SHA-1. The comparison is by text, so checkRom must give
  // lower-case digits.
  EXPECT_EQ(c.md5, output("md5sum", {file}).left(32));
  EXPECT_EQ(c.sha1, output("sha1sum", {file}).left(40));
  // gzip ends its stream with the CRC32 of the data, least significant byte first.
  QProcess gzip;
  gzip.start("gzip", {"-c", file});
  gzip.waitForFinished(60000);
  const QByteArray z = gzip.readAllStandardOutput();
  // Guards the pointer below: with 8 bytes or fewer, as when gzip did not run, the test stops
  // here.
  ASSERT_GT(z.size(), 8);
  // The last 8 bytes are the CRC32 and then the data's length, 4 bytes each, so the CRC starts 8
  // from the end.
  const auto* t = reinterpret_cast<const unsigned char*>(z.constData()) + z.size() - 8;
  // The top byte is made unsigned before its shift, since 0x80 or more moved up 24 bits does not
  // fit a signed int. Bytes 78 56 34 12 give 0x12345678.
  EXPECT_EQ(c.crc32, std::uint32_t(t[0] | t[1] << 8 | t[2] << 16 | std::uint32_t(t[3]) << 24));
  EXPECT_EQ(hashLine(c), "CRC32: " + crc32Text(c.crc32).toStdString() + "  MD5: " + c.md5.toStdString() +
                             "  SHA-1: " + c.sha1.toStdString());
}

class KnownDumpsFile : public testing::Test {
protected:
  // Each call uses the same name, so a test holds one list at a time; the folder goes with the
  // fixture.
  QString dat(const QByteArray& text) { return test::writeFile(dir.filePath("list.dat"), text); }
  QTemporaryDir dir;
};

TEST_F(KnownDumpsFile, FindsTheDumpWhoseSizeAndHashesAllMatch) {
  const QByteArray rom = RomBuilder().title("PUZZLE").romSizeCode(1).data();
  const RomChecks c = checkRom(rom);
  QByteArray other = rom;
  other[0x5000] = 1;
  // The first game has the right size but another crc, so size alone must not match. The second
  // gives its crc in upper case, its sha1 as computed and no md5: letter case and a hash the list
  // lacks must not prevent the match.
  const QByteArray datText =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile>\n<datafile>\n"
      "  <header><name>Test</name></header>\n"
      "  <game name=\"Other Game (World)\"><rom name=\"o.gb\" size=\"65536\" crc=\"12345678\"/></game>\n"
      "  <game name=\"Super Puzzle (Europe)\">\n    <description>x</description>\n"
      "    <rom name=\"p.gb\" size=\"65536\" crc=\"" +
      crc32Text(c.crc32).toUpper().toLatin1() + "\" sha1=\"" + c.sha1.toLatin1() + "\"/>\n  </game>\n</datafile>\n";
  const KnownDumps list = KnownDumps::load(dat(datText));
  EXPECT_EQ(list.count(), 2u);
  EXPECT_EQ(matchLine(list.find(c)), "Matches: Super Puzzle (Europe)");
  EXPECT_EQ(matchLine(list.find(checkRom(other))), "Not in the list");
  EXPECT_EQ(list.find(checkRom(rom.left(32768))), nullptr);  // same start, other size
}

TEST_F(KnownDumpsFile, MalformedListsNameTheLine) {
  struct Case {
    QByteArray text;
    const char* error;
  };
  // The number after the first colon is the line within the text: the blank line in the third case
  // moves its rom from 3 to 4. For the unclosed rom only the line is checked, not the wording, and
  // the empty text expects no line at all.
  const Case cases[] = {
      {"<datafile>\n<game name=\"A\">\n<rom name=\"a.gb\" size=\"big\" crc=\"00000000\"/>\n</game>\n</datafile>\n",
       ":3: the size of a.gb is not a number: \"big\""},
      {"<datafile>\n<game name=\"A\">\n<rom name=\"a.gb\" size=\"1\" crc=\"xyz\"/></game></datafile>",
       ":3: the crc of a.gb is not 8 hex digits: \"xyz\""},
      {"<datafile>\n<game name=\"A\">\n\n<rom name=\"a.gb\" size=\"1\"/></game></datafile>",
       ":4: a.gb has no crc, md5 or sha1"},
      {"<datafile>\n<game name=\"A\">\n<rom name=\"a.gb\" size=\"1\" crc=\"00000000\">\n</game>\n</datafile>\n",
       ":4: "},
      {"<html>\n<body/></html>", ":1: not a list of known dumps (it starts with <html>, not <datafile>)"},
      {"<datafile>\n<rom name=\"a.gb\" size=\"1\" crc=\"00000000\"/>\n</datafile>", ":2: a <rom> outside a <game>"},
      {"", "not a list of known dumps"},
  };
  for (const Case& c : cases) {
    const QString file = dat(c.text);
    try {
      KnownDumps::load(file);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.text.toStdString();
    } catch (const QuelmixError& e) {
      const std::string what = e.what();
      // rfind from position 0 can match only at the start, so the message must begin with the
      // file's path.
      EXPECT_EQ(what.rfind(file.toStdString(), 0), 0u) << what;
      EXPECT_NE(what.find(c.error), std::string::npos) << what;
    }
  }
  EXPECT_THROW(KnownDumps::load(dir.filePath("missing.dat")), QuelmixError);
}

}  // namespace
}  // namespace quelmix

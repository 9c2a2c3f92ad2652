// Checksums judged on hand-made ROMs, hashes against other programs' reading of the same file,
// and lists of known dumps as users get them (and as they get them wrong).
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "cart/KnownDumps.h"
#include "cart/RomChecks.h"
#include "common/QuelmixError.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix {
namespace {

using test::RomBuilder;

TEST(RomChecks, ChecksumVerdictsOfHandMadeRoms) {
  // 32 KB of zeros: the header checksum of 25 zero bytes is -25 = 0xE7, and the global sum is
  // that byte alone.
  QByteArray zeros(32768, '\0');
  // Byte 0x14D is itself part of the global sum. With the rest of the file zero, it is the whole
  // of that sum: 0xE7.
  zeros[0x14D] = char(0xE7);
  // The global sum is stored high byte first and leaves out its own two bytes, so writing 0x00 and
  // 0xE7 here does not change the sum they record.
  zeros[0x14E] = 0x00;
  zeros[0x14F] = char(0xE7);
  const RomChecks plain = CheckRom(zeros);
  EXPECT_TRUE(plain.header.Matches());
  EXPECT_TRUE(plain.global.Matches()) << plain.global.computed;
  EXPECT_EQ(HeaderChecksumLine(plain), "Header checksum: 0xE7, correct.");
  EXPECT_EQ(GlobalChecksumLine(plain), "Global checksum: 0x00E7, correct.");

  const QByteArray good = RomBuilder().Title("GOOD").RomSizeCode(1).Data();
  QByteArray wrongHeader = good, wrongGlobal = good;
  // Adding one to the stored header checksum breaks both verdicts: the header bytes no longer give
  // it, and the global sum, which counts this byte, is off by one too.
  wrongHeader[0x14D] = char(wrongHeader[0x14D] + 1);
  // 0x4000 is the first byte of bank 1, outside the header bytes 0x134 to 0x14C. Flipping its
  // lowest bit moves the global sum by one and leaves the header checksum right.
  wrongGlobal[0x4000] = char(wrongGlobal[0x4000] ^ 0x01);
  struct Case {
    const char* name;
    QByteArray rom;
    bool header, global;
  };
  for (const Case& c : {Case{"good", good, true, true}, Case{"header byte changed", wrongHeader, false, false},
                        Case{"a bank byte changed", wrongGlobal, true, false}}) {
    const RomChecks r = CheckRom(c.rom);
    EXPECT_EQ(r.header.Matches(), c.header) << c.name;
    EXPECT_EQ(r.global.Matches(), c.global) << c.name;
  }
  const RomChecks bad = CheckRom(wrongGlobal);
  EXPECT_NE(GlobalChecksumLine(bad).find("Warning only"), std::string::npos);
  EXPECT_NE(HeaderChecksumLine(CheckRom(wrongHeader)).find(", wrong (the header gives 0x"), std::string::npos);
  // The header runs up to 0x14F, so a file of 0x100 bytes ends before it begins and there is no
  // checksum to judge.
  EXPECT_FALSE(CheckRom(QByteArray(0x100, '\0')).hasHeader);
}

// Returns what the program wrote to standard output. One that cannot be started gives an empty
// string, so the comparison with a real hash fails instead of being passed over.
QString Output(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromLatin1(p.readAllStandardOutput());
}

TEST(RomChecks, HashesEqualWhatOtherProgramsComputeOfTheFile) {
  QTemporaryDir dir;
  const QString file = RomBuilder().RomSizeCode(2).Seed(7).Write(dir.path(), "game.gb");
  const RomChecks c = CheckRom(test::ReadFile(file));
  // Both tools print the digest first and then the file name: 16 bytes make 32 hex digits for MD5,
  // 20 bytes make 40 for SHA-1. They print lower case, so the case of RomChecks' text is checked
  // as well.
  EXPECT_EQ(c.md5, Output("md5sum", {file}).left(32));
  EXPECT_EQ(c.sha1, Output("sha1sum", {file}).left(40));
  // gzip ends its stream with the CRC32 of the data, least significant byte first.
  QProcess gzip;
  gzip.start("gzip", {"-c", file});
  gzip.waitForFinished(60000);
  const QByteArray z = gzip.readAllStandardOutput();
  // Must stop the test here: with fewer than 8 bytes the pointer below would start before the
  // buffer.
  ASSERT_GT(z.size(), 8);
  // The last 8 bytes are the CRC32 and then the length of the data, 4 bytes each, so t[0] to t[3]
  // are the CRC.
  const auto* t = reinterpret_cast<const unsigned char*>(z.constData()) + z.size() - 8;
  // Bytes 78 56 34 12 give 0x12345678. The top byte is widened to unsigned before its shift, since
  // as an int a value of 0x80 or more would run into the sign bit.
  EXPECT_EQ(c.crc32, std::uint32_t(t[0] | t[1] << 8 | t[2] << 16 | std::uint32_t(t[3]) << 24));
  EXPECT_EQ(HashLine(c), "CRC32: " + Crc32Text(c.crc32).toStdString() + "  MD5: " + c.md5.toStdString() +
                             "  SHA-1: " + c.sha1.toStdString());
}

class KnownDumpsFile : public testing::Test {
protected:
  // Each list takes the same name in the fixture's folder, so load one before writing the next.
  QString Dat(const QByteArray& text) { return test::WriteFile(dir.filePath("list.dat"), text); }
  QTemporaryDir dir;
};

TEST_F(KnownDumpsFile, FindsTheDumpWhoseSizeAndHashesAllMatch) {
  const QByteArray rom = RomBuilder().Title("PUZZLE").RomSizeCode(1).Data();
  const RomChecks c = CheckRom(rom);
  QByteArray other = rom;
  other[0x5000] = 1;
  // The first game has the right size and a foreign CRC, so size alone must not match. The second
  // gives its CRC in capitals and has no md5: hex case must not matter, and a hash the list leaves
  // out must not prevent a match.
  const QByteArray dat = "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile>\n<datafile>\n"
                         "  <header><name>Test</name></header>\n"
                         "  <game name=\"Other Game (World)\"><rom name=\"o.gb\" size=\"65536\" crc=\"12345678\"/></game>\n"
                         "  <game name=\"Super Puzzle (Europe)\">\n    <description>x</description>\n"
                         "    <rom name=\"p.gb\" size=\"65536\" crc=\"" + Crc32Text(c.crc32).toUpper().toLatin1() +
                         "\" sha1=\"" + c.sha1.toLatin1() + "\"/>\n  </game>\n</datafile>\n";
  const KnownDumps list = KnownDumps::Load(Dat(dat));
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(MatchLine(list.Find(c)), "Matches: Super Puzzle (Europe)");
  // One byte differs and the size is the same. Find then has no entry to return, and MatchLine
  // words that as "Not in the list".
  EXPECT_EQ(MatchLine(list.Find(CheckRom(other))), "Not in the list");
  EXPECT_EQ(list.Find(CheckRom(rom.left(32768))), nullptr);  // same start, other size
}

TEST_F(KnownDumpsFile, MalformedListsNameTheLine) {
  struct Case {
    QByteArray text;
    const char* error;
  };
  const Case cases[] = {
      {"<datafile>\n<game name=\"A\">\n<rom name=\"a.gb\" size=\"big\" crc=\"00000000\"/>\n</game>\n</datafile>\n",
       ":3: the size of a.gb is not a number: \"big\""},
      {"<datafile>\n<game name=\"A\">\n<rom name=\"a.gb\" size=\"1\" crc=\"xyz\"/></game></datafile>",
       ":3: the crc of a.gb is not 8 hex digits: \"xyz\""},
      {"<datafile>\n<game name=\"A\">\n\n<rom name=\"a.gb\" size=\"1\"/></game></datafile>", ":4: a.gb has no crc, md5 or sha1"},
      {"<datafile>\n<game name=\"A\">\n<rom name=\"a.gb\" size=\"1\" crc=\"00000000\">\n</game>\n</datafile>\n", ":4: "},
      {"<html>\n<body/></html>", ":1: not a list of known dumps (it starts with <html>, not <datafile>)"},
      {"<datafile>\n<rom name=\"a.gb\" size=\"1\" crc=\"00000000\"/>\n</datafile>", ":2: a <rom> outside a <game>"},
      {"", "not a list of known dumps"},
  };
  for (const Case& c : cases) {
    const QString file = Dat(c.text);
    try {
      KnownDumps::Load(file);
      ADD_FAILURE() << "accepted: " << c.text.toStdString();
    } catch (const QuelmixError& e) {
      const std::string what = e.what();
      // rfind with position 0 is a "starts with" test: the message must open with the path of the
      // list, followed by the line and the reason.
      EXPECT_EQ(what.rfind(file.toStdString(), 0), 0u) << what;
      EXPECT_NE(what.find(c.error), std::string::npos) << what;
    }
  }
  EXPECT_THROW(KnownDumps::Load(dir.filePath("missing.dat")), QuelmixError);
}

}  // namespace
}  // namespace quelmix

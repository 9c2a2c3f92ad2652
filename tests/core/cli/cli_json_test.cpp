// --json and --dat through the real binary: the documented shapes, parsed back; known dumps
// named after a backup, for header and for a whole folder.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "core/cart/RomChecks.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix {
namespace {

using test::readFile;
using test::RomBuilder;
using test::writeFile;

// One finished run of the binary: its exit code, with stdout and stderr kept apart so that a test
// can tell data from messages.
struct Ran {
  int status = -1;
  QByteArray out, err;
  QJsonObject json() const {
    // Output that does not parse is recorded as a failure and gives an empty object, so the checks
    // that follow fail too instead of crashing.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    // The only line break must be the last byte: indented JSON, or a message mixed into stdout,
    // fails here even where the object itself is right.
    EXPECT_TRUE(out.endsWith('\n') && out.count('\n') == 1) << "one line: " << out.toStdString();
    return doc.object();
  }
};

class CliJson : public testing::Test {
protected:
  // Each call is a new process, but the data folder stays for the whole test, so a game flashed by
  // one call is there for the next call's backup. --yes lets a backup replace an existing file, as
  // there is no terminal to ask on.
  Ran quelmix(const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QUELMIX_BINARY, QStringList{"--data-dir", dir.filePath("data"), "--port", "sim", "--yes"} + args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
  }
  QString sha1(const QString& file) {
    return QCryptographicHash::hash(readFile(dir.filePath(file)), QCryptographicHash::Sha1).toHex();
  }
  // A list with one game: the file's own hashes under NAME.
  void listOnly(const QString& file, const QString& name) {
    // The hashes come from the file as it is now, so it must be written before the list is made.
    const RomChecks c = checkRom(readFile(dir.filePath(file)));
    writeFile(dir.filePath("good.dat"),
              ("<?xml version=\"1.0\"?>\n<datafile>\n <game name=\"" + name + "\">\n  <rom name=\"" + file +
               "\" size=\"" + QString::number(c.size) + "\" crc=\"" + crc32Text(c.crc32) + "\" sha1=\"" + c.sha1 +
               "\"/>\n </game>\n</datafile>\n")
                  .toUtf8());
  }
  // gtest builds a new fixture for each test, so no test sees another's files or card.
  QTemporaryDir dir;
};

TEST_F(CliJson, CheckHeaderScanBackupAndFlash) {
  // ROM size code 1 is 32 KB doubled once, the 65536 bytes the backup below must have; RAM size
  // code 3 is 32 KB.
  RomBuilder().title("ZELDA").cartType(0x1B).romSizeCode(1).ramSizeCode(3).write(dir.path(), "z.gb");
  const QJsonObject check = quelmix({"check", "--json"}).json();
  EXPECT_EQ(check["command"], "check");
  EXPECT_EQ(check["ok"], true);
  EXPECT_EQ(check["programmer"], "Found");
  EXPECT_EQ(check["flash"], "16Mb");

  const QJsonObject header = quelmix({"--json", "header", "z.gb"}).json();
  EXPECT_EQ(header["title"], "ZELDA");
  EXPECT_EQ(header["cartridge_type"], 0x1B);
  EXPECT_EQ(header["cartridge_type_name"], "MBC5+RAM+BATTERY");
  EXPECT_EQ(header["ram_kb"], 32);
  EXPECT_EQ(header["header_ok"], true);
  EXPECT_EQ(header["sha1"], sha1("z.gb"));
  EXPECT_EQ(header["header_checksum"].toObject()["matches"], true);
  EXPECT_EQ(header["global_checksum"].toObject()["matches"], true);

  const Ran flash = quelmix({"flash", "z.gb", "--json"});
  EXPECT_EQ(flash.status, 0);
  EXPECT_EQ(flash.json()["ok"], true);
  EXPECT_EQ(flash.json()["sha1"], sha1("z.gb"));
  EXPECT_TRUE(flash.err.contains("Flashed rom from z.gb.\n")) << flash.err.toStdString();  // messages stay on stderr

  // The simulated chip holds 16Mb, 2048 KB, yet the backup is only as long as the game.
  const QJsonObject backup = quelmix({"backup", "copy.gb", "--json"}).json();
  EXPECT_EQ(backup["command"], "backup");
  EXPECT_EQ(backup["file"], "copy.gb");
  EXPECT_EQ(backup["size"], 65536);
  EXPECT_EQ(backup["sha1"], sha1("copy.gb"));
  // Eight characters of text: a JSON number would give an empty string here, and dropped leading
  // zeros a shorter one.
  EXPECT_EQ(backup["crc32"].toString().size(), 8);
  EXPECT_FALSE(backup.contains("known"));  // no list given

  const QJsonObject failed = quelmix({"flash", "nosuch.gb", "--json"}).json();
  EXPECT_EQ(failed["ok"], false);

  const QJsonObject scan = quelmix({"--json", "scan", "."}).json();
  // z.gb and copy.gb; only the sum is fixed, not how many of them came from the cache.
  EXPECT_EQ(scan["new"].toInt() + scan["cached"].toInt(), 2);
  const QJsonArray games = scan["games"].toArray();
  ASSERT_EQ(games.size(), 2);
  for (const char* key :
       {"game_name", "file_name", "file_size", "color", "sgb", "japanese", "first_read", "game_size", "comment"})
    EXPECT_TRUE(games[0].toObject().contains(key)) << key;

  // The ROM and the JSON would both go to stdout, so the pair is a usage error.
  EXPECT_EQ(quelmix({"backup", "-", "--json"}).status, 2);
}

TEST_F(CliJson, KnownDumpsAfterABackupForHeaderAndForAFolder) {
  RomBuilder().title("PUZZLE").romSizeCode(1).write(dir.path(), "puzzle.gb");
  RomBuilder().title("OTHER").romSizeCode(1).seed(9).write(dir.path(), "other.gb");
  writeFile(dir.filePath("notes.txt"), "not a game");
  listOnly("puzzle.gb", "Super Puzzle (Europe)");

  const Ran header = quelmix({"--dat", "good.dat", "header", "puzzle.gb"});
  EXPECT_TRUE(header.out.contains("\nMatches: Super Puzzle (Europe)\nHeader OK.\n")) << header.out.toStdString();
  EXPECT_TRUE(quelmix({"--dat", "good.dat", "header", "other.gb"}).out.contains("\nNot in the list\n"));

  ASSERT_EQ(quelmix({"flash", "puzzle.gb"}).status, 0);
  // back.gb is not a name in the list: the match comes from the contents, which equal puzzle.gb.
  const Ran backup = quelmix({"backup", "back.gb", "--dat", "good.dat"});
  EXPECT_TRUE(backup.err.endsWith("Matches: Super Puzzle (Europe)\n")) << backup.err.toStdString();
  const QJsonObject json = quelmix({"backup", "back.gb", "--dat", "good.dat", "--json"}).json();
  EXPECT_EQ(json["known"].toObject()["listed"], true);
  EXPECT_EQ(json["known"].toObject()["name"], "Super Puzzle (Europe)");

  // One game outside the list is enough for status 1. The exact text below also shows that
  // notes.txt and good.dat are passed over.
  const Ran verify = quelmix({"--dat", "good.dat", "verify", "."});
  EXPECT_EQ(verify.status, 1);
  EXPECT_EQ(verify.out,
            "back.gb: Matches: Super Puzzle (Europe)\nother.gb: Not in the list\n"
            "puzzle.gb: Matches: Super Puzzle (Europe)\n");
  EXPECT_TRUE(verify.err.endsWith("3 games: 2 match, 1 not in the list.\n")) << verify.err.toStdString();
  // Without other.gb only back.gb and puzzle.gb are left, both listed, so the status turns to 0.
  QFile::remove(dir.filePath("other.gb"));
  const Ran allGood = quelmix({"--dat", "good.dat", "verify", ".", "--json"});
  EXPECT_EQ(allGood.status, 0);
  EXPECT_EQ(allGood.json()["matched"], 2);
  EXPECT_EQ(allGood.json()["files"].toArray().size(), 2);

  // Status 2 keeps a missing list apart from status 1, a game that is not in it.
  EXPECT_EQ(quelmix({"verify", "."}).status, 2);  // no list
  // The size "x" stands on the third line, which is the number the message must give after the
  // file's name.
  writeFile(dir.filePath("bad.dat"), "<datafile>\n<game name=\"A\">\n<rom name=\"a\" size=\"x\" crc=\"00000000\"/>\n");
  const Ran bad = quelmix({"--dat", "bad.dat", "header", "puzzle.gb"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.contains("bad.dat:3: the size of a is not a number")) << bad.err.toStdString();
}

}  // namespace
}  // namespace quelmix

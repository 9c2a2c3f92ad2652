// verify DIR through the real binary: a file whose name is not UTF-8 is counted and shown as
// Latin-1, and one the user may not read is counted and named, not passed over as no game.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cart/RomChecks.h"
#include "support/OrdinaryUser.h"
#include "support/RomBuilder.h"
#include "support/RomFixture.h"
#include "support/TestFiles.h"
#include "system/cli/RunQuelmix.h"

namespace quelmix::test {
namespace {

// Header size code 1 stands for 64 KB, so the games stay small. Callers give each game its own
// title and seed, to tell them apart by content.
QByteArray game(const std::string& title, std::uint8_t seed) {
  return RomBuilder().title(title).romSizeCode(1).seed(seed).data();
}

// A list in the XML layout: each name with the bytes it stands for.
QByteArray listOf(const std::vector<std::pair<QByteArray, QByteArray>>& games) {
  // Names go in unescaped, so callers must keep to names without ampersands, angle brackets or
  // quotes.
  QByteArray text = "<?xml version=\"1.0\"?>\n<datafile>\n";
  for (const auto& [name, bytes] : games) {
    // Size and sums come from the same bytes the test writes to disk, so a match rests on content:
    // plain.gb matches the entry Plain (World) despite its different name.
    const RomChecks c = checkRom(bytes);
    text += " <game name=\"" + name + "\"><rom name=\"" + name + ".gb\" size=\"" + QByteArray::number(c.size) +
            "\" crc=\"" + crc32Text(c.crc32).toLatin1() + "\" sha1=\"" + c.sha1.toLatin1() + "\"/></game>\n";
  }
  return text + "</datafile>\n";
}

TEST(VerifyFolder, NamesThatAreNotUtf8AreCountedAndShownAsLatin1) {
  QTemporaryDir dir;
  const QString roms = dir.filePath("roms");
  ASSERT_TRUE(QDir().mkpath(roms));
  const QByteArray cafe = game("CAFE", 1), plain = game("PLAIN", 2), odd = game("ODD", 3);
  // The name is given as raw bytes. 0xE9 would open a three-byte UTF-8 sequence, but the dot after
  // it is no continuation byte, so decoding as UTF-8 must fail.
  const RawFile e(roms, "caf\xE9.gb", cafe);  // é in Latin-1
  const RawFile y(roms, "\xFF\xFE.gb", odd);  // no UTF-8 at all, and not in the list
  writeFile(roms + "/plain.gb", plain);
  const QString dat = writeFile(dir.filePath("gb.dat"), listOf({{"Cafe (France)", cafe}, {"Plain (World)", plain}}));

  const QuelmixRun text = runQuelmix(dir.filePath("data"), {"--dat", dat, "verify", roms});
  EXPECT_EQ(text.exitCode, 1);
  // Shown as Latin-1, each byte becomes the code point of the same value and is printed as UTF-8:
  // E9 becomes C3 A9, FF becomes C3 BF and FE becomes C3 BE.
  EXPECT_EQ(text.out.toStdString(),
            "caf\xC3\xA9.gb: Matches: Cafe (France)\nplain.gb: Matches: Plain (World)\n"
            "\xC3\xBF\xC3\xBE.gb: Not in the list\n");
  EXPECT_EQ(text.err.toStdString(), "3 games: 2 match, 1 not in the list.\n");

  const QuelmixRun json = runQuelmix(dir.filePath("data"), {"--json", "--dat", dat, "verify", roms});
  // Output that is not valid JSON yields an empty object here, so it shows up as failed
  // comparisons below.
  const QJsonObject o = QJsonDocument::fromJson(json.out).object();
  QStringList files;
  for (const QJsonValue& f : o["files"].toArray()) files << f.toObject()["file"].toString();
  EXPECT_EQ(files, (QStringList{u"caf\u00E9.gb"_qs, "plain.gb", u"\u00FF\u00FE.gb"_qs}));
  EXPECT_EQ(o["have"], 2);
}

// Root reads through any permission bits: as root the run is made as "nobody".
TEST(VerifyFolder, AFileThatCannotBeReadIsCountedAndNamed) {
  const bool root = ::geteuid() == 0;
  if (root && !nobodyCanRun(QUELMIX_BINARY))
    GTEST_SKIP() << "an ordinary user cannot reach " << QUELMIX_BINARY << " (a folder above it is closed)";
  QTemporaryDir dir;
  const QString roms = dir.filePath("roms"), data = dir.filePath("data");
  ASSERT_TRUE(QDir().mkpath(roms));
  ASSERT_TRUE(QDir().mkpath(data));
  // QTemporaryDir makes its folder for the owner alone; without this, nobody could not pass
  // through it to the games.
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  if (root) {
    // The run made as nobody needs a data folder it can write to.
    ASSERT_EQ(::chown(QFile::encodeName(data).constData(), kNobody, kNobody), 0);
  }
  const QByteArray good = game("GOOD", 1), locked = game("LOCKED", 2);
  writeFile(roms + "/good.gb", good);
  const QString lockedFile = writeFile(roms + "/locked.gb", locked);
  // Mode 0 comes after the bytes are written; the list below is built from the copy in memory, so
  // it still holds this game's sums.
  ASSERT_EQ(::chmod(QFile::encodeName(lockedFile).constData(), 0), 0);
  // Entries that are no regular file are no games, and not unreadable ones either.
  ASSERT_EQ(::mkfifo(QFile::encodeName(roms + "/pipe.gb").constData(), 0644), 0);
  // The link's target does not exist, so the entry shows up in the folder but leads to no file.
  ASSERT_EQ(::symlink("nowhere.gb", QFile::encodeName(roms + "/gone.gb").constData()), 0);
  const QString dat = writeFile(dir.filePath("gb.dat"), listOf({{"Good (World)", good}, {"Locked (World)", locked}}));

  auto verify = [&](const QStringList& more) {
    QProcess p;
    // The modifier runs in the child between fork and exec, so this test keeps its own root
    // rights.
    if (root) p.setChildProcessModifier(becomeNobody);
    p.start(QUELMIX_BINARY, QStringList{"--data-dir", data, "--dat", dat} + more + QStringList{"verify", roms});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    return QuelmixRun{p.exitCode(), false, p.readAllStandardOutput(), p.readAllStandardError()};
  };
  const QuelmixRun text = verify({});
  EXPECT_EQ(text.exitCode, 1);
  // The locked game appears twice: as an unreadable file, and as missing because its content could
  // not be matched to the list.
  EXPECT_EQ(text.out.toStdString(),
            "good.gb: Matches: Good (World)\nlocked.gb: Could not be read: Permission denied\n"
            "Missing: Locked (World) (Locked (World).gb)\n");
  // The count of games leaves out the unreadable file, and the pipe and the dead link add to
  // neither number.
  EXPECT_EQ(text.err.toStdString(),
            "Could not read file " + roms.toStdString() +
                "/locked.gb: Permission denied\n"
                "1 games: 1 match, 0 not in the list; 1 file could not be read; 1 of the list's 2 games are "
                "missing.\n");

  const QuelmixRun json = verify({"--json"});
  EXPECT_EQ(json.exitCode, 1);
  const QJsonObject o = QJsonDocument::fromJson(json.out).object();
  EXPECT_EQ(o["unreadable"], 1);
  // The JSON names the file relative to the folder, whereas the message on stderr gives its full
  // path.
  EXPECT_EQ(o["unreadable_files"].toArray(),
            (QJsonArray{QJsonObject{{"file", "locked.gb"}, {"error", "Permission denied"}}}));
  EXPECT_EQ(o["matched"], 1);
}

}  // namespace
}  // namespace quelmix::test

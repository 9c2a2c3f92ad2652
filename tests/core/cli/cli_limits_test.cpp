// The real binary given what is no ROM, no save of the card's size, or more than any card takes:
// each read has a limit, and what the card cannot use is refused before the card is touched.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "core/multibuild/MultiGameList.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix {
namespace {

using test::readFile;
using test::RomBuilder;
using test::writeFile;

struct Ran {
  int status = -1;
  QString err;
};

class CliLimits : public testing::Test {
protected:
  Ran quelmix(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    // A temporary folder of its own: other tests' runs copy their standard input too.
    QDir().mkpath(in("tmp"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", in("tmp"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(QUELMIX_BINARY, QStringList{"--data-dir", dir.path(), "--port", "sim"} + args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "crashed: " << args.join(' ').toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
  }
  QString in(const QString& name) const { return dir.filePath(name); }
  QByteArray card(const char* file) const { return readFile(in(QString("card/") + file)); }
  int snapshots() const { return int(QDir(in("snapshots")).entryList({"sram-*.sav"}, QDir::Files).size()); }
  QTemporaryDir dir;
};

TEST_F(CliLimits, AReadStopsAtWhatTheFileCanBe) {
  QFile sparse(in("sparse.gb"));
  ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(4) << 30));  // 4 GB, no block written
  sparse.close();
  const QString rom = " the largest ROM a cartridge header can give\n";
  struct Case {
    QStringList args;
    QByteArray input;
    QString err;
  } cases[] = {
      {{"header", "/dev/zero"}, {}, "Could not read file /dev/zero: it holds more than 8192 KB," + rom},
      {{"header", in("sparse.gb")},
       {},
       "Could not read file " + in("sparse.gb") + ": it holds more than 8192 KB," + rom},
      {{"flash", "-"},
       QByteArray(3 << 20, '\0'),
       "Could not read standard input: it holds more than 2048 KB, the largest flash chip; nothing was written.\n"},
      {{"sram", "load", "-"},
       QByteArray(200 << 10, 'x'),
       "Could not read standard input: it holds more than 131120 bytes, the card's largest SRAM (128 KB) with an "
       "emulator's clock data; nothing was written.\n"},
  };
  ASSERT_EQ(quelmix({"check"}).status, 0);
  const QByteArray flash = card("flash.bin"), sram = card("sram.bin");
  for (const Case& c : cases) {
    const Ran r = quelmix(c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.args.join(' ').toStdString();
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(card("flash.bin"), flash);
  EXPECT_EQ(card("sram.bin"), sram);
  // What stdin held is not kept anywhere.
  EXPECT_EQ(QDir(in("tmp")).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// A list of known dumps that is a pipe nobody writes would keep the run waiting at the open.
TEST_F(CliLimits, AListOfKnownDumpsMustBeAFile) {
  const QString game = writeFile(in("game.gb"), RomBuilder().title("LISTED").romSizeCode(1).data());
  ASSERT_EQ(::mkfifo(QFile::encodeName(in("gb.dat")).constData(), 0600), 0);
  const Ran r = quelmix({"--dat", in("gb.dat"), "header", game});
  EXPECT_EQ(r.status, 2);  // as for a list that is not there
  EXPECT_TRUE(r.err.contains("Cannot open the list of known dumps " + in("gb.dat") + ": not a regular file"))
      << r.err.toStdString();
}

// A save file chosen by mistake, of a size the chip takes: refused before the port is opened,
// whatever --yes says; --force writes it.
TEST_F(CliLimits, AFileWithoutTheLogoIsFlashedOnlyWithForce) {
  const QByteArray game = RomBuilder().title("KEEP ME").romSizeCode(1).data();
  ASSERT_EQ(quelmix({"flash", writeFile(in("game.gb"), game)}).status, 0);
  const QByteArray flash = card("flash.bin");
  const QByteArray save(32768, '\x42');
  writeFile(in("game.sav"), save);
  const QString refusal =
      "No Game Boy logo in %1 (at 0x104): a Game Boy would not start it. Nothing was written.\n"
      "Give --force to flash it anyway.\n";
  for (const QStringList& args :
       {QStringList{"flash", "game.sav"}, QStringList{"--yes", "flash", "game.sav"}, QStringList{"flash", "-"}}) {
    const Ran r = quelmix(args, save);
    EXPECT_EQ(r.status, 1) << args.join(' ').toStdString();
    EXPECT_EQ(r.err, refusal.arg(args.last()));  // not even the programmer was asked
    EXPECT_EQ(card("flash.bin"), flash);
  }
  const Ran forced = quelmix({"flash", "game.sav", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err.toStdString();
  EXPECT_TRUE(forced.err.contains("Flashed rom from game.sav.\n")) << forced.err.toStdString();
  EXPECT_EQ(card("flash.bin").left(save.size()), save);
}

// The size of a load is known before the card is touched: a 32 KB file for the 16 banks of
// the card writes nothing and takes no snapshot; a load that runs names its snapshot, which
// holds the SRAM as it was.
TEST_F(CliLimits, SramLoadsCheckTheSizeAndNameTheirSnapshot) {
  QByteArray all(128 << 10, '\0');
  for (int i = 0; i < all.size(); ++i) all[i] = char(i * 13 + i / 8192);
  writeFile(in("all.sav"), all);
  const Ran first = quelmix({"sram", "load", "all.sav"});
  ASSERT_EQ(first.status, 0) << first.err.toStdString();
  ASSERT_EQ(card("sram.bin"), all);
  const int before = snapshots();

  writeFile(in("small.sav"), QByteArray(32768, 's'));
  const Ran small = quelmix({"sram", "load", "small.sav"});
  EXPECT_EQ(small.status, 1);
  EXPECT_TRUE(
      small.err.contains("\nerror reading file small.sav: it holds 32768 bytes, the card's 16 SRAM banks take "
                         "131072; nothing was written.\nFailed to load SRAM.\n"))
      << small.err.toStdString();
  EXPECT_EQ(card("sram.bin"), all);
  EXPECT_EQ(snapshots(), before);

  writeFile(in("bank.sav"), QByteArray(8192, 'b'));
  const Ran bank = quelmix({"sram", "load", "bank.sav", "--bank", "3"});
  EXPECT_EQ(bank.status, 0) << bank.err.toStdString();
  const auto named =
      QRegularExpression("\nThe SRAM as it was is kept in (.+/snapshots/sram-[-0-9]+\\.sav)\\.\n").match(bank.err);
  ASSERT_TRUE(named.hasMatch()) << bank.err.toStdString();
  EXPECT_EQ(readFile(named.captured(1)), all);
  EXPECT_EQ(snapshots(), before + 1);
}

// Three games of 1024 KB behind the menu: 3104 KB, more than any card. Nothing is written, not
// the image and not the card, unless --force asks for the file.
TEST_F(CliLimits, ABuildLargerThanTheLargestChipIsRefusedBeforeItIsWritten) {
  const QByteArray game = RomBuilder().romSizeCode(5).data();
  writeFile(in("gbpack.gb"), RomBuilder().title("MENU").data());
  MultiEntries entries;
  for (const char* name : {"a", "b", "c"})
    entries.push_back({name, 0, {"1024", writeFile(in(QString(name) + ".gb"), game), "1024"}});
  writeGameList(in("big.gls"), entries);
  ASSERT_EQ(quelmix({"check"}).status, 0);
  const QByteArray flash = card("flash.bin");
  const QString refusal =
      "The image would be 3104 KB, more than the largest flash chip takes (2048 KB); nothing was "
      "built.\nGive --force to build it anyway.\n";
  for (const QStringList& build :
       {QStringList{"build", "big.gls", "big.gb"}, QStringList{"build", "big.gls", "--flash"}}) {
    const Ran r = quelmix(QStringList{"--gbpack", in("gbpack.gb")} + build);
    EXPECT_EQ(r.status, 1) << build.join(' ').toStdString();
    EXPECT_TRUE(r.err.endsWith(refusal)) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(in("big.gb")));
    EXPECT_EQ(QDir(dir.path()).entryList({"*multirom*"}, QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_EQ(card("flash.bin"), flash);
  }
  const Ran forced = quelmix({"--gbpack", in("gbpack.gb"), "build", "big.gls", "big.gb", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err.toStdString();
  EXPECT_EQ(QFileInfo(in("big.gb")).size(), 3104 * 1024);
}

}  // namespace
}  // namespace quelmix
